// The running call kept in the record store as it goes, so a crash, a kill or a power cut costs at
// most the last batch; and what a later start does with a call that was left kept that way.
//
//   const kept = new KeptCall({ id, startedAt, profileId: () => profile }, { records, locks, now, onWriteFailed });
//   kept.update(entries);                                       // written within KEPT_BATCH_MS
//   await kept.saveWith((alongside) => saveSession(calls, call, alongside));  // the save replaces it
//   const found = await recoverKeptCalls(records, locks, now, (call, alongside) => saveSession(calls, call, alongside));
//
// Each kept call's page holds a Web Lock named after its key while the call is its own, so a second
// tab of the origin recovers only the kept calls of pages that are gone. The stored keys keep the
// word of their first release, "draft".

import { REASON_STORAGE_FULL, errorMessage } from '../lib/errorMessage';
import { isDiskFull } from '../lib/fullDisk';
import { isQuotaError } from '../lib/storage';
import { RECORDS, type RecordChange, type RecordStore } from '../lib/recordStore';
import { CALL_KEY_PREFIX } from '../lib/storageKeys';
import { formatCount } from '../lib/formatCount';
import type { SavedCall, TranscriptEntry } from '../types';

export const KEPT_KEY_PREFIX = 'Quillory.draft.';
/** Followed by the kept call's own key and the time it was put aside: a kept call that could not be read. */
export const DAMAGED_KEPT_PREFIX = 'Quillory.draft.damaged.';
/** The longest a line on screen waits before it is written. */
export const KEPT_BATCH_MS = 500;
/** How soon a write the store refused is tried again, with or without new lines. */
export const KEPT_RETRY_MS = 3_000;
/** Kept calls a start saves between two updates of the status line and turns of the page. */
export const RECOVERY_BATCH = 20;

export interface RunningCall {
  id: string;
  startedAt: number;
  /** The profile of the moment of each write, as a save takes it. */
  profileId: () => string;
}

export interface KeptCallOptions {
  records: RecordStore;
  /** The page's Web Locks; null where the platform has none. */
  locks: LockManager | null;
  now: () => number;
  /** Runs at the first write the store refuses after one that landed; the call goes on. */
  onWriteFailed: (error: unknown) => void;
  /** Runs when a write lands again after `onWriteFailed`. */
  onWriteResumed?: () => void;
  /**
   * Runs whenever the answer changes to whether a later start would find this call: true once a
   * write is stored, false when one is refused or the save has replaced the kept call.
   */
  onKept?: (kept: boolean) => void;
  batchMs?: number;
  retryMs?: number;
}

interface StoredKeptCall {
  id: string;
  startedAt: number;
  updatedAt: number;
  profileId: string;
  entries: TranscriptEntry[];
}

export function keptKey(id: string): string {
  return KEPT_KEY_PREFIX + id;
}

export class KeptCall {
  private entries: readonly TranscriptEntry[] = [];
  private written: readonly TranscriptEntry[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private writing: Promise<void> = Promise.resolve();
  private saving = false;
  private finished = false;
  private failing = false;
  private kept = false;
  private readonly key: string;
  private readonly lock: HeldLock;

  constructor(
    private readonly call: RunningCall,
    private readonly options: KeptCallOptions,
  ) {
    this.key = keptKey(call.id);
    this.lock = holdLock(options.locks, this.key);
  }

  /** The call's entries now; written within the batch time unless a save or the end is under way. */
  update(entries: readonly TranscriptEntry[]): void {
    this.entries = entries;
    this.schedule();
  }

  /**
   * Runs the save with the change that removes the kept call, after the write in flight, so no
   * later write brings it back. A refused save keeps the kept call and its writes go on.
   */
  async saveWith<T>(save: (alongside: readonly RecordChange[]) => Promise<T>): Promise<T> {
    if (this.finished) return save([]);
    this.cancelTimer();
    this.saving = true;
    await this.writing;
    try {
      const saved = await save([[this.key, null]]);
      this.finish();
      this.tellKept(false);
      return saved;
    } catch (error) {
      this.saving = false;
      this.schedule();
      throw error;
    }
  }

  /** The call left the screen unsaved: its latest entries stay kept, for the next start. */
  async leave(): Promise<void> {
    if (this.finished) return;
    this.cancelTimer();
    await this.write();
    this.finish();
  }

  private finish(): void {
    this.finished = true;
    this.cancelTimer();
    this.lock.release();
  }

  private tellKept(kept: boolean): void {
    if (kept === this.kept) return;
    this.kept = kept;
    this.options.onKept?.(kept);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(delay = this.options.batchMs ?? KEPT_BATCH_MS): void {
    if (this.timer !== null || this.saving || this.finished || this.entries === this.written) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.write();
    }, delay);
  }

  private write(): Promise<void> {
    this.writing = this.writing.then(async () => {
      const entries = this.entries;
      if (this.finished || entries === this.written || entries.length === 0) return;
      await this.lock.held;
      const kept: StoredKeptCall = {
        id: this.call.id,
        startedAt: this.call.startedAt,
        updatedAt: this.options.now(),
        profileId: this.call.profileId(),
        entries: [...entries],
      };
      try {
        await this.options.records.write([[this.key, JSON.stringify(kept)]]);
        this.written = entries;
        this.tellKept(true);
        if (this.failing) {
          this.failing = false;
          this.options.onWriteResumed?.();
        }
      } catch (error) {
        this.tellKept(false);
        if (!this.failing) this.options.onWriteFailed(error);
        this.failing = true;
        // A call that goes quiet, or has ended and waits for its save, still reaches the store once there is room.
        this.schedule(this.options.retryMs ?? KEPT_RETRY_MS);
      }
    });
    return this.writing;
  }
}

interface HeldLock {
  /** Settles once the lock is this page's (at once without Web Locks). */
  held: Promise<void>;
  release(): void;
}

function holdLock(locks: LockManager | null, name: string): HeldLock {
  let release: () => void = () => undefined;
  const released = new Promise<void>((resolve) => (release = resolve));
  if (!locks) return { held: Promise.resolve(), release };
  let granted: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (granted = resolve));
  locks
    .request(name, () => {
      granted();
      return released;
    })
    // A refused lock leaves the kept call unguarded against a second tab, not unwritten.
    .catch(() => granted());
  return { held, release };
}

export interface RecoveredCall {
  id: string;
  lines: number;
  /** True when a saved call had the kept call's id, and the kept call was saved beside it under this id. */
  beside: boolean;
}

export interface UnrecoveredCall {
  id: string;
  lines: number;
  /** Why the store refused the save; the kept call stays for the next start. */
  reason: unknown;
}

export interface KeptRecovery {
  recovered: RecoveredCall[];
  unrecovered: UnrecoveredCall[];
  /** Kept calls that could not be read, now kept aside under their own keys. */
  damaged: number;
}

export interface RecoveryProgress {
  done: number;
  total: number;
}

type SaveCall = (call: Omit<SavedCall, 'title'> & { title: string }, alongside: readonly RecordChange[]) => Promise<SavedCall>;

function parseKept(text: string, key: string): StoredKeptCall | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const kept = value as Partial<StoredKeptCall>;
  const readable =
    typeof kept.id === 'string' &&
    keptKey(kept.id) === key &&
    typeof kept.startedAt === 'number' &&
    typeof kept.updatedAt === 'number' &&
    typeof kept.profileId === 'string' &&
    Array.isArray(kept.entries) &&
    kept.entries.every(
      (entry: unknown) =>
        typeof entry === 'object' &&
        entry !== null &&
        typeof (entry as TranscriptEntry).speaker === 'string' &&
        typeof (entry as TranscriptEntry).text === 'string',
    );
  return readable ? (kept as StoredKeptCall) : null;
}

/** Runs `recover` holding the kept call's lock, or not at all while a live page holds it. */
async function whileUnheld(locks: LockManager | null, name: string, recover: () => Promise<void>): Promise<void> {
  if (!locks) return recover();
  await locks.request(name, { ifAvailable: true }, async (lock) => {
    if (lock) await recover();
  });
}

/** The keys of the kept calls, without reading one of them. */
async function keptKeys(records: RecordStore): Promise<string[]> {
  const keys = await records.transact([RECORDS], 'readonly', (tx) =>
    tx.getAllKeys(RECORDS, IDBKeyRange.bound(KEPT_KEY_PREFIX, `${KEPT_KEY_PREFIX}\uffff`)),
  );
  return keys.filter((key): key is string => typeof key === 'string' && !key.startsWith(DAMAGED_KEPT_PREFIX));
}

async function isSaved(records: RecordStore, id: string): Promise<boolean> {
  const found = await records.transact([RECORDS], 'readonly', (tx) => tx.getAllKeys(RECORDS, IDBKeyRange.only(CALL_KEY_PREFIX + id)));
  return found.length > 0;
}

/** The kept call's own id, or, when a saved call has it, the first of `<id>-kept`, `<id>-kept-2`, … no call has. */
async function freeId(records: RecordStore, id: string): Promise<string> {
  if (!(await isSaved(records, id))) return id;
  for (let n = 1; ; n += 1) {
    const candidate = n === 1 ? `${id}-kept` : `${id}-kept-${n}`;
    if (!(await isSaved(records, candidate))) return candidate;
  }
}

/** The kept call under `key`, or null when it is gone or unreadable (then moved aside); its text is let go. */
async function readKept(records: RecordStore, key: string, now: () => number, found: KeptRecovery): Promise<StoredKeptCall | null> {
  // Read under the lock: the page that held it may have saved the call meanwhile.
  const text = await records.get(key);
  if (text === null) return null;
  const kept = parseKept(text, key);
  if (kept) return kept;
  await records.write([[`${DAMAGED_KEPT_PREFIX}${key}.${now()}`, text], [key, null]]);
  found.damaged += 1;
  return null;
}

/** One kept call, read and saved on its own: only one kept call is held at a time, and not its text. */
async function recoverOne(records: RecordStore, key: string, now: () => number, save: SaveCall, found: KeptRecovery): Promise<void> {
  const kept = await readKept(records, key, now, found);
  if (!kept) return;
  const id = await freeId(records, kept.id);
  const lines = kept.entries.length;
  try {
    await save(
      { id, startedAt: kept.startedAt, endedAt: kept.updatedAt, profileId: kept.profileId, entries: kept.entries, summary: '', followUp: '', title: '' },
      [[key, null]],
    );
    found.recovered.push({ id, lines, beside: id !== kept.id });
  } catch (reason) {
    found.unrecovered.push({ id: kept.id, lines, reason });
  }
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Turns every kept call no live page holds into a saved call with an empty summary, the kept call
 * removed in the save's own transaction; a saved call of the same id stays as it is, and the kept
 * call is saved beside it. A kept call that cannot be read moves aside; a refused save keeps it.
 * Runs in batches, handing the page back between them and telling `onProgress` how far it is.
 */
export async function recoverKeptCalls(
  records: RecordStore,
  locks: LockManager | null,
  now: () => number,
  save: SaveCall,
  onProgress: (progress: RecoveryProgress) => void = () => undefined,
): Promise<KeptRecovery> {
  const found: KeptRecovery = { recovered: [], unrecovered: [], damaged: 0 };
  // Listed once: a call started in this page meanwhile is kept under a key this list lacks.
  const keys = await keptKeys(records);
  for (let start = 0; start < keys.length; start += RECOVERY_BATCH) {
    onProgress({ done: start, total: keys.length });
    for (const key of keys.slice(start, start + RECOVERY_BATCH)) {
      await whileUnheld(locks, key, () => recoverOne(records, key, now, save, found)).catch(() => undefined);
    }
    await nextTurn();
  }
  return found;
}

const reasonOf = (error: unknown) => (isQuotaError(error) ? REASON_STORAGE_FULL : errorMessage(error));

const linesText = (count: number) => (count === 1 ? '1 line' : `${formatCount(count)} lines`);

/** What the status line says while a start saves kept calls. */
export function recoveringStatus({ done, total }: RecoveryProgress): string {
  if (total === 1) return 'Saving the call that was running when Quillory stopped to the history…';
  return `Saving the calls that were running when Quillory stopped to the history: ${formatCount(done)} of ${formatCount(total)}.`;
}

/** What the status line says at a start that found kept calls; "" when there were none. */
export function recoveryStatus({ recovered, unrecovered, damaged }: KeptRecovery): string {
  const parts: string[] = [];
  const [first] = recovered;
  if (recovered.length === 1 && first) {
    parts.push(
      first.beside
        ? `The call that was running when Quillory stopped was kept: ${linesText(first.lines)}, in the history beside the call saved with the same start.`
        : `The call that was running when Quillory stopped was kept: ${linesText(first.lines)}, in the history.`,
    );
  }
  if (recovered.length > 1) parts.push(`The ${formatCount(recovered.length)} calls that were running when Quillory stopped were kept, in the history.`);
  const [only] = unrecovered;
  if (unrecovered.length === 1 && only) {
    parts.push(
      `A call that was running when Quillory stopped (${linesText(only.lines)}) is not in the history yet: ${reasonOf(only.reason)}. It stays kept and is saved at the next start; deleting old calls in the history makes room.`,
    );
  }
  if (unrecovered.length > 1) {
    parts.push(
      `${formatCount(unrecovered.length)} calls that were running when Quillory stopped are not in the history yet: ${reasonOf(unrecovered[0]!.reason)}. They stay kept and are saved at the next start; deleting old calls in the history makes room.`,
    );
  }
  if (damaged === 1) parts.push('A call that was running when Quillory stopped could not be read; it is kept aside, not deleted.');
  if (damaged > 1) parts.push(`${formatCount(damaged)} calls that were running when Quillory stopped could not be read; they are kept aside, not deleted.`);
  return parts.join(' ');
}

export const STATUS_KEPT_AGAIN = 'This call is being kept as it runs again.';

/** The status line's words, said when the running call cannot be written as it goes. */
export function keptFailedStatus(error: unknown): string {
  if (isDiskFull(error) && error.room.disk) {
    return `This call is not being kept as it runs: ${error.message}. Its lines stay here and are kept as soon as there is room: delete old calls in the history (✕) or make room on the disk.`;
  }
  return `This call is not being kept as it runs (${reasonOf(error)}), so a crash would lose it; it is still saved when it ends.`;
}
