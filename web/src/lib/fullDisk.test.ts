// A full disk under the record store, as the desktop app meets it: the engine aborts writes without
// a reason, the shell's reserve is given up so that a delete runs, and what the user reads.
import { describe, expect, it, vi } from 'vitest';
import { callStoreOf, deleteSession, listSessions, loadSession, openCallStore, saveSession } from '../history/callStore';
import { startIndexing } from '../history/memoryBuild';
import { mergeSoon } from '../history/memoryMerge';
import { KeptCall, keptFailedStatus, keptKey } from '../meeting/keptCall';
import { STATUS_NOT_SAVED_FULL, notSavedStatus } from '../meeting/callSave';
import { earlierRelease, freshRecords } from '../../testing/records';
import { errorMessage } from './errorMessage';
import { BACKGROUND_ROOM_BYTES, DiskFullError, watchRoom, type ReadRoom, type RoomReading } from './fullDisk';
import { MEMORY_STORES, type RecordStore } from './recordStore';
import { CALLS_INDEX_KEY, CALL_KEY_PREFIX } from './storageKeys';
import type { TranscriptEntry } from '../types';

const MB = 1_000_000;
const VOLUME = 64 * 1024 * 1024;
const RESERVE = 8 * 1024 * 1024;
/** What the stand-in engine needs free to write, and to only delete. */
const WRITE_ROOM = 16 * MB;
const DELETE_ROOM = 1 * MB;
const WAIT = { timeout: 60_000 };

interface Disk {
  free: number;
  reserve: number;
  readings: number;
}

/** The engine on a disk: a transaction it has no room for aborts without a reason, as WebKitGTK's does. */
function onDisk(inner: RecordStore, disk: Disk): RecordStore {
  const refuseUnlessRoom = (writes: boolean) => {
    if (disk.free < (writes ? WRITE_ROOM : DELETE_ROOM)) throw new DOMException('AbortError', 'AbortError');
  };
  return {
    ...inner,
    async write(changes) {
      refuseUnlessRoom(changes.some(([, text]) => text !== null));
      await inner.write(changes);
    },
    transact: (stores, mode, body) =>
      inner.transact(stores, mode, async (tx) => {
        let writes = false;
        const result = await body({
          ...tx,
          put: (store, key, value) => {
            writes = true;
            return tx.put(store, key, value);
          },
        });
        if (mode !== 'readwrite') return result;
        refuseUnlessRoom(writes);
        // What a transaction that only deletes removes is room again (a page of rows at least).
        if (!writes) disk.free += DELETE_ROOM;
        return result;
      }),
  };
}

/** The shell's answer: the reserve given up first when asked. */
const shellOf = (disk: Disk): ReadRoom => async (release) => {
  disk.readings += 1;
  const released = release ? disk.reserve : 0;
  disk.free += released;
  disk.reserve -= released;
  return { free: disk.free, size: VOLUME, disk: true, released };
};

const line = (n: number): TranscriptEntry => ({ id: `e${n}`, t: 1_000 + n, speaker: n % 2 ? 'Them' : 'You', text: `Line ${n}.` });
const lines = (count: number) => Array.from({ length: count }, (_, n) => line(n + 1));
const call = (id: string, entries: TranscriptEntry[], summary = '') => ({ id, startedAt: 1_000, endedAt: 2_000, profileId: 'sales', entries, summary, followUp: '' });

describe('a full disk in the desktop app', () => {
  it('says so with the room left, deletes an old call on the reserve, then keeps the running call and saves it again', async () => {
    const disk: Disk = { free: 500 * MB, reserve: RESERVE, readings: 0 };
    const records = watchRoom(onDisk(freshRecords(), disk), shellOf(disk));
    const calls = callStoreOf(records, []);
    await saveSession(calls, call('old', lines(2), 'Old summary.'));
    // The search index's tidying and the shorter history list wait for room, and say so in the log.
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);

    // Another program fills the disk mid-call.
    disk.free = 120_000;
    const failed = vi.fn();
    const resumed = vi.fn();
    const kept = new KeptCall({ id: 'now', startedAt: 1_000, profileId: () => 'sales' }, { records, locks: null, now: () => 3_000, onWriteFailed: failed, onWriteResumed: resumed, batchMs: 5, retryMs: 20 });
    kept.update(lines(4));
    await vi.waitFor(() => expect(failed).toHaveBeenCalledOnce(), WAIT);
    expect(keptFailedStatus(failed.mock.calls[0]![0])).toBe(
      "This call is not being kept as it runs: the disk that holds Quillory's data is full (0.1 MB free of 67 MB). Its lines stay here and are kept as soon as there is room: delete old calls in the history (✕) or make room on the disk.",
    );
    const saveNow = () => kept.saveWith((alongside) => saveSession(calls, call('now', lines(4), 'Summary.'), alongside));
    const notSaved = await saveNow().catch((error: unknown) => error);
    expect(notSavedStatus(notSaved)).toBe(
      "The call is not saved: the disk that holds Quillory's data is full (0.1 MB free of 67 MB). Delete old calls in the history (✕) or make room on the disk, then press 💾 Save again.",
    );

    // Those refusals left the reserve alone (the room said is the disk's); ✕ on the old call, a
    // transaction that only deletes, runs on it.
    await deleteSession(calls, 'old');
    expect(disk.reserve).toBe(0);
    expect(await loadSession(calls, 'old')).toBeNull();
    disk.free += 40 * MB;

    await vi.waitFor(() => expect(resumed).toHaveBeenCalledOnce(), WAIT);
    expect((JSON.parse((await records.get(keptKey('now')))!) as { entries: unknown[] }).entries).toHaveLength(4);
    await saveNow();
    expect(await loadSession(calls, 'now')).toMatchObject({ summary: 'Summary.', entries: lines(4) });
    expect(await records.get(keptKey('now'))).toBeNull();
    expect(listSessions(calls).map((row) => row.id)).toEqual(['now']);
    warn.mockRestore();
  });

  it('a delete refused on a full disk is tried again once the reserve is given up, and lands', async () => {
    const disk: Disk = { free: 500 * MB, reserve: RESERVE, readings: 0 };
    const records = watchRoom(onDisk(freshRecords(), disk), shellOf(disk));
    const calls = callStoreOf(records, []);
    await saveSession(calls, call('old', lines(2)));
    disk.free = 0;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await deleteSession(calls, 'old');
    warn.mockRestore();
    expect(await loadSession(calls, 'old')).toBeNull();
    expect(disk).toMatchObject({ reserve: 0, free: RESERVE + DELETE_ROOM });
  });
});

/** The search index's rows, keys only: what background work changes. */
const indexRows = (records: RecordStore) =>
  records.transact(MEMORY_STORES, 'readonly', (tx) => Promise.all(MEMORY_STORES.map((store) => tx.getAllKeys(store))));

describe('background work on a nearly full disk', () => {
  const oldCall = { ...call('old', lines(3)), title: 'Old' };
  it.each<[string, () => Promise<RecordStore>, (records: RecordStore) => Promise<() => Promise<void>>, (rows: IDBValidKey[][]) => void]>([
    [
      "merges a call the user saved on that disk into the groups",
      async () => freshRecords(),
      async (records) => {
        const calls = callStoreOf(records, []);
        // The user's own save is never held back.
        await saveSession(calls, call('now', lines(2)));
        return () => mergeSoon(calls);
      },
      (rows) => {
        expect(rows[MEMORY_STORES.indexOf('memorySegments')]).toEqual([]);
        expect(rows[MEMORY_STORES.indexOf('memoryGroups')]!.length).toBeGreaterThan(0);
      },
    ],
    [
      "indexes the calls an earlier release saved",
      () => earlierRelease([[CALL_KEY_PREFIX + 'old', JSON.stringify(oldCall)], [CALLS_INDEX_KEY, JSON.stringify([{ id: 'old', startedAt: 1_000, endedAt: 2_000, profileId: 'sales', title: 'Old' }])]]),
      async (records) => {
        const calls = await openCallStore(records);
        return async () => {
          await startIndexing(calls).built;
          expect(calls.indexProgress).toBeNull();
        };
      },
      (rows) => expect(rows[MEMORY_STORES.indexOf('memoryCalls')]).toEqual(['old']),
    ],
  ])('waits while less than a reserve is free, then %s', async (_case, base, prepare, done) => {
    const disk: Disk = { free: BACKGROUND_ROOM_BYTES - MB, reserve: 0, readings: 0 };
    // The engine would still take these writes (it needs 16 MB): the room is kept for the user's.
    expect(disk.free).toBeGreaterThan(WRITE_ROOM);
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const records = watchRoom(onDisk(await base(), disk), shellOf(disk), 5);
    const work = (await prepare(records))();
    const before = await indexRows(records);
    const readings = disk.readings;
    // Until the room was read again a few times, or the index changed.
    await vi.waitFor(async () => {
      if (JSON.stringify(await indexRows(records)) === JSON.stringify(before)) expect(disk.readings).toBeGreaterThan(readings + 3);
    }, WAIT);
    expect(await indexRows(records)).toEqual(before);
    expect(info).toHaveBeenCalledWith(
      "The search index's background work waits for room: the disk that holds Quillory's data is full (24 MB free of 67 MB).",
    );

    disk.free = 200 * MB;
    await work;
    done(await indexRows(records));
    info.mockRestore();
  });
});

describe('a refused write', () => {
  const room = (free: number): RoomReading => ({ free, size: VOLUME, disk: true, released: 0 });
  it.each<[string, unknown, RoomReading | null, 'full' | 'as it was', boolean]>([
    ['aborted without a reason, little room left', new DOMException('AbortError', 'AbortError'), room(2 * MB), 'full', true],
    ['aborted with an empty reason, little room left', new DOMException('', 'AbortError'), room(0), 'full', true],
    ['failed without a reason, little room left', new DOMException('', 'UnknownError'), room(MB), 'full', true],
    ['over the quota, little room left', new DOMException('quota', 'QuotaExceededError'), room(MB), 'full', true],
    ['aborted without a reason on a roomy disk', new DOMException('AbortError', 'AbortError'), room(900 * MB), 'as it was', true],
    ['aborted without a reason, room unknown', new DOMException('AbortError', 'AbortError'), null, 'as it was', true],
    ["aborted as WebKitGTK says it, little room left", new DOMException('The operation was aborted.', 'AbortError'), room(0), 'full', true],
    ['aborted with a text on a roomy disk', new DOMException('The operation was aborted.', 'AbortError'), room(900 * MB), 'as it was', true],
    ['refused as a constraint', new DOMException('Key already exists in the object store.', 'ConstraintError'), room(0), 'as it was', false],
    ['a fault of the code', new TypeError('x is undefined'), room(0), 'as it was', false],
  ])('%s: %s', async (_case, refusal, reading, outcome, asked) => {
    const readRoom = vi.fn(async () => reading);
    const records = watchRoom({ ...freshRecords(), write: () => Promise.reject(refusal) }, readRoom);
    const error = await records.write([['k', 'v']]).catch((thrown: unknown) => thrown);
    expect(error instanceof DiskFullError).toBe(outcome === 'full');
    if (outcome === 'as it was') expect(error).toBe(refusal);
    expect(readRoom).toHaveBeenCalledTimes(asked ? 1 : 0);
  });

  it.each<[string, unknown, string]>([
    ['full disk', new DiskFullError(room(2_500_000), null), "The call is not saved: the disk that holds Quillory's data is full (2.5 MB free of 67 MB). Delete old calls in the history (✕) or make room on the disk, then press 💾 Save again."],
    ["full browser's share", new DiskFullError({ free: 12 * MB, size: null, disk: false, released: 0 }, null), STATUS_NOT_SAVED_FULL],
    ['quota', new DOMException('', 'QuotaExceededError'), STATUS_NOT_SAVED_FULL],
    ['abort that names only itself', new DOMException('AbortError', 'AbortError'), 'The call is not saved: the operation was cut short'],
  ])('is said, when the save is refused for a %s, as', (_case, error, text) => {
    expect(notSavedStatus(error)).toBe(text);
  });

  it('is never said by its bare name', () => {
    for (const name of ['AbortError', 'UnknownError', 'QuotaExceededError']) expect(errorMessage(new DOMException(name, name))).not.toContain(name);
  });
});
