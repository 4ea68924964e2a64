// The running call kept in the record store as it goes, so a crash, a kill or a power cut costs at
// most the last batch; and what the next start does with a call that was left behind that way.
//
//   const draft = new CallDraft({ id, startedAt, profileId: () => profile }, { records, locks, now, onWriteFailed });
//   draft.update(entries);                                       // written within DRAFT_BATCH_MS
//   await draft.saveWith((alongside) => saveSession(calls, call, alongside));  // the save replaces it
//   const found = await recoverDrafts(records, locks, now, (call, alongside) => saveSession(calls, call, alongside));
//
// Each draft's page holds a Web Lock named after the draft's key while the draft is its own, so a
// second tab of the origin recovers only the drafts of pages that are gone.

import { REASON_STORAGE_FULL, errorMessage } from '../lib/errorMessage';
import { isQuotaError } from '../lib/storage';
import type { RecordChange, RecordStore } from '../lib/recordStore';
import type { SavedCall, TranscriptEntry } from '../types';

export const DRAFT_KEY_PREFIX = 'Quillory.draft.';
/** Followed by the draft's own key and the time it was put aside: a draft that could not be read. */
export const DAMAGED_DRAFT_PREFIX = 'Quillory.draft.damaged.';
/** The longest a line on screen waits before it is written. */
export const DRAFT_BATCH_MS = 500;

export interface DraftCall {
  id: string;
  startedAt: number;
  /** The profile of the moment of each write, as a save takes it. */
  profileId: () => string;
}

export interface DraftOptions {
  records: RecordStore;
  /** The page's Web Locks; null where the platform has none. */
  locks: LockManager | null;
  now: () => number;
  /** Runs once, at the first write the store refuses; the call goes on. */
  onWriteFailed: (error: unknown) => void;
  /**
   * Runs whenever the answer changes to whether a later start would find this call: true once a
   * write is stored, false when one is refused or the save has replaced the draft.
   */
  onKept?: (kept: boolean) => void;
  batchMs?: number;
}

interface StoredDraft {
  id: string;
  startedAt: number;
  updatedAt: number;
  profileId: string;
  entries: TranscriptEntry[];
}

export function draftKey(id: string): string {
  return DRAFT_KEY_PREFIX + id;
}

export class CallDraft {
  private entries: readonly TranscriptEntry[] = [];
  private written: readonly TranscriptEntry[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private writing: Promise<void> = Promise.resolve();
  private saving = false;
  private finished = false;
  private failed = false;
  private kept = false;
  private readonly key: string;
  private readonly lock: HeldLock;

  constructor(
    private readonly call: DraftCall,
    private readonly options: DraftOptions,
  ) {
    this.key = draftKey(call.id);
    this.lock = holdLock(options.locks, this.key);
  }

  /** The call's entries now; written within the batch time unless a save or the end is under way. */
  update(entries: readonly TranscriptEntry[]): void {
    this.entries = entries;
    this.schedule();
  }

  /**
   * Runs the save with the change that removes the draft, after the write in flight, so no later
   * write brings the draft back. A refused save keeps the draft and its writes go on.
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

  /** The call left the screen unsaved: its latest entries stay as the draft, for the next start. */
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

  private schedule(): void {
    if (this.timer !== null || this.saving || this.finished || this.entries === this.written) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.write();
    }, this.options.batchMs ?? DRAFT_BATCH_MS);
  }

  private write(): Promise<void> {
    this.writing = this.writing.then(async () => {
      const entries = this.entries;
      if (this.finished || entries === this.written || entries.length === 0) return;
      await this.lock.held;
      const draft: StoredDraft = {
        id: this.call.id,
        startedAt: this.call.startedAt,
        updatedAt: this.options.now(),
        profileId: this.call.profileId(),
        entries: [...entries],
      };
      try {
        await this.options.records.write([[this.key, JSON.stringify(draft)]]);
        this.written = entries;
        this.tellKept(true);
      } catch (error) {
        this.tellKept(false);
        if (this.failed) return;
        this.failed = true;
        this.options.onWriteFailed(error);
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
    // A refused lock leaves the draft unguarded against a second tab, not unwritten.
    .catch(() => granted());
  return { held, release };
}

export interface KeptCall {
  id: string;
  lines: number;
}

export interface NotKeptCall extends KeptCall {
  /** Why the store refused the save; the draft stays for the next start. */
  reason: unknown;
}

export interface DraftRecovery {
  kept: KeptCall[];
  notKept: NotKeptCall[];
  /** Drafts that could not be read, now kept aside under their own keys. */
  damaged: number;
}

type SaveCall = (call: Omit<SavedCall, 'title'> & { title: string }, alongside: readonly RecordChange[]) => Promise<SavedCall>;

function parseDraft(text: string, key: string): StoredDraft | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const draft = value as Partial<StoredDraft>;
  const readable =
    typeof draft.id === 'string' &&
    draftKey(draft.id) === key &&
    typeof draft.startedAt === 'number' &&
    typeof draft.updatedAt === 'number' &&
    typeof draft.profileId === 'string' &&
    Array.isArray(draft.entries) &&
    draft.entries.every(
      (entry: unknown) =>
        typeof entry === 'object' &&
        entry !== null &&
        typeof (entry as TranscriptEntry).speaker === 'string' &&
        typeof (entry as TranscriptEntry).text === 'string',
    );
  return readable ? (draft as StoredDraft) : null;
}

/** Runs `recover` holding the draft's lock, or not at all while a live page holds it. */
async function whileUnheld(locks: LockManager | null, name: string, recover: () => Promise<void>): Promise<void> {
  if (!locks) return recover();
  await locks.request(name, { ifAvailable: true }, async (lock) => {
    if (lock) await recover();
  });
}

/**
 * Turns every draft no live page holds into a saved call with an empty summary, the draft removed
 * in the save's own transaction. A draft that cannot be read moves aside; a refused save keeps it.
 */
export async function recoverDrafts(records: RecordStore, locks: LockManager | null, now: () => number, save: SaveCall): Promise<DraftRecovery> {
  const found: DraftRecovery = { kept: [], notKept: [], damaged: 0 };
  const keys = (await records.withPrefix(DRAFT_KEY_PREFIX))
    .map(([key]) => key)
    .filter((key) => !key.startsWith(DAMAGED_DRAFT_PREFIX));
  for (const key of keys) {
    await whileUnheld(locks, key, async () => {
      // Read again under the lock: the page that held it may have saved the call meanwhile.
      const text = await records.get(key);
      if (text === null) return;
      const draft = parseDraft(text, key);
      if (!draft) {
        await records.write([[`${DAMAGED_DRAFT_PREFIX}${key}.${now()}`, text], [key, null]]);
        found.damaged += 1;
        return;
      }
      const call = {
        id: draft.id,
        startedAt: draft.startedAt,
        endedAt: draft.updatedAt,
        profileId: draft.profileId,
        entries: draft.entries,
        summary: '',
        followUp: '',
        title: '',
      };
      try {
        await save(call, [[key, null]]);
        found.kept.push({ id: draft.id, lines: draft.entries.length });
      } catch (reason) {
        found.notKept.push({ id: draft.id, lines: draft.entries.length, reason });
      }
    }).catch(() => undefined);
  }
  return found;
}

const reasonOf = (error: unknown) => (isQuotaError(error) ? REASON_STORAGE_FULL : errorMessage(error));

const lines = (count: number) => (count === 1 ? '1 line' : `${count} lines`);

/** What the status line says at a start that found calls left behind; "" when there were none. */
export function recoveryStatus({ kept, notKept, damaged }: DraftRecovery): string {
  const parts: string[] = [];
  if (kept.length === 1) parts.push(`The call that was running when Quillory stopped was kept: ${lines(kept[0]!.lines)}, in the history.`);
  if (kept.length > 1) parts.push(`The ${kept.length} calls that were running when Quillory stopped were kept, in the history.`);
  for (const call of notKept) {
    parts.push(
      `A call that was running when Quillory stopped (${lines(call.lines)}) is not in the history yet: ${reasonOf(call.reason)}. It stays kept and is saved at the next start; deleting old calls in the history makes room.`,
    );
  }
  if (damaged === 1) parts.push('A call that was running when Quillory stopped could not be read; it is kept aside, not deleted.');
  if (damaged > 1) parts.push(`${damaged} calls that were running when Quillory stopped could not be read; they are kept aside, not deleted.`);
  return parts.join(' ');
}

/** The status line's words, said once, when the running call cannot be written as it goes. */
export function draftFailedStatus(error: unknown): string {
  return `This call is not being kept as it runs (${reasonOf(error)}), so a crash would lose it; it is still saved when it ends.`;
}
