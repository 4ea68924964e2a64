// A write the record store refused because the disk (or the browser's share of it) is full, told
// apart from other failures and said in plain words with the room that is left.
//
//   const records = watchRoom(openRecordStore(), desktopRoom);
//   await records.write(changes);   // on a full disk rejects with a DiskFullError:
//   // "the disk that holds Quillory's data is full (1.2 MB free of 64 MB)"
//
// Engines refuse such writes in several ways: a QuotaExceededError, or a transaction aborted with
// no reason that says so (WebKitGTK's SQLite store on a full disk: none, which idb names
// "AbortError", or "The operation was aborted."). The
// room is read only once a write was refused. A refused transaction that only deletes (the user's
// ✕, which frees room) has the desktop shell give up its reserve and is tried once more; other
// writes leave the reserve alone, so that it is still there for the delete. Background work (the
// search index's build, merges and cleaning) asks `roomForBackground` before each write and waits
// while less than a reserve's worth is free, so that it never takes the room the user's own calls
// and ✕ need; it goes on once room is back.

import { isQuotaError } from './storage';
import type { RecordStore, StoreTransaction } from './recordStore';

/** Less than this left counts as full: an engine's own bookkeeping needs that much for a write. */
export const NEARLY_FULL_BYTES = 32 * 1024 * 1024;

export interface RoomReading {
  free: number;
  /** The whole volume, or null where only the room left is known (a browser's estimate). */
  size: number | null;
  /** True for the desktop's disk; false for the room the browser gives the pages. */
  disk: boolean;
  /** What giving up a reserve freed as this reading was taken. */
  released: number;
}

/** Less than this free and background work waits: the shell's reserve's worth stays the user's. */
export const BACKGROUND_ROOM_BYTES = 24 * 1024 * 1024;
/** How soon background work waiting for room reads the room again. */
export const ROOM_RECHECK_MS = 5_000;

/** Reads the room after a refused write, first giving up the reserve when asked; null when it cannot be known. */
export type ReadRoom = (release: boolean) => Promise<RoomReading | null>;

const megabytes = (bytes: number) => {
  const mb = bytes / 1_000_000;
  return `${mb < 10 ? mb.toFixed(1) : Math.round(mb).toLocaleString('en-US')} MB`;
};

/** The reason of a refused write in plain words, with the room that is left. */
export function fullDiskReason(room: RoomReading): string {
  if (!room.disk) return `the browser's storage for Quillory is full (${megabytes(room.free)} left)`;
  const of = room.size === null ? '' : ` of ${megabytes(room.size)}`;
  return `the disk that holds Quillory's data is full (${megabytes(room.free)} free${of})`;
}

export class DiskFullError extends Error {
  override readonly name = 'DiskFullError';
  constructor(
    readonly room: RoomReading,
    readonly refusal: unknown,
  ) {
    super(fullDiskReason(room));
  }
}

export function isDiskFull(error: unknown): error is DiskFullError {
  return error instanceof DiskFullError;
}

/**
 * A refusal that may be for room: a quota error, or an engine's abort or failure, whose text (none,
 * its bare name, WebKitGTK's "The operation was aborted.") does not say; the room then decides.
 */
export function mayBeForRoom(error: unknown): boolean {
  if (isQuotaError(error)) return true;
  if (typeof error !== 'object' || error === null) return false;
  const { name } = error as { name?: unknown };
  return name === 'AbortError' || name === 'UnknownError';
}

async function judged(error: unknown, readRoom: ReadRoom, release: boolean): Promise<{ error: unknown; released: number }> {
  if (!mayBeForRoom(error)) return { error, released: 0 };
  const room = await readRoom(release).catch(() => null);
  if (!room) return { error, released: 0 };
  const reading = { ...room, free: room.free - room.released };
  return { error: reading.free < NEARLY_FULL_BYTES ? new DiskFullError(reading, error) : error, released: room.released };
}

/** How long a reading of twice the room background work needs is trusted without reading again. */
const ROOMY_FOR_MS = 1_000;

/**
 * Settles once a reading shows room for background work, or the room cannot be read; one wait for
 * all who ask meanwhile, and none at all within a second of a reading with room to spare (a pass
 * asks before each of its steps).
 */
function backgroundGate(readRoom: ReadRoom, recheckMs: number): () => Promise<void> {
  let waiting: Promise<void> | null = null;
  let roomyUntil = 0;
  const wait = async () => {
    let told = false;
    for (;;) {
      const room = await readRoom(false).catch(() => null);
      if (room && room.free >= 2 * BACKGROUND_ROOM_BYTES) roomyUntil = Date.now() + ROOMY_FOR_MS;
      if (!room || room.free >= BACKGROUND_ROOM_BYTES) return;
      if (!told) console.info(`The search index's background work waits for room: ${fullDiskReason(room)}.`);
      told = true;
      await new Promise((resolve) => setTimeout(resolve, recheckMs));
    }
  };
  return () => (Date.now() < roomyUntil ? Promise.resolve() : (waiting ??= wait().finally(() => (waiting = null))));
}

/**
 * The record store with its refused writes judged: one for room rejects with a DiskFullError,
 * any other failure as it was; and its background work held back while room is low. Reads are
 * left as they are.
 */
export function watchRoom(records: RecordStore, readRoom: ReadRoom, recheckMs = ROOM_RECHECK_MS): RecordStore {
  const attempt = async <T>(run: () => Promise<T>, onlyDeletes: () => boolean): Promise<T> => {
    try {
      return await run();
    } catch (refusal) {
      const deletes = onlyDeletes();
      const { error, released } = await judged(refusal, readRoom, deletes);
      if (!deletes || released === 0) throw error;
      return run().catch(async (second: unknown) => Promise.reject((await judged(second, readRoom, false)).error));
    }
  };
  return {
    ...records,
    roomForBackground: backgroundGate(readRoom, recheckMs),
    write: (changes) => attempt(() => records.write(changes), () => changes.every(([, text]) => text === null)),
    update: (key, changesFor) => attempt(() => records.update(key, changesFor), () => false),
    transact(stores, mode, body) {
      if (mode === 'readonly') return records.transact(stores, mode, body);
      let wrote = false;
      const noting = (tx: StoreTransaction): StoreTransaction => ({
        ...tx,
        put: (store, key, value) => {
          wrote = true;
          return tx.put(store, key, value);
        },
      });
      return attempt(
        () => {
          wrote = false;
          return records.transact(stores, mode, (tx) => body(noting(tx)));
        },
        () => !wrote,
      );
    },
  };
}
