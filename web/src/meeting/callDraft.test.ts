// The running call's draft over a real IndexedDB engine: batched writes, the save that replaces it
// in one transaction, and the start that turns a draft left behind into a saved call.
import { describe, expect, it, vi } from 'vitest';
import { callStoreOf, listSessions, loadSession, saveSession } from '../history/callStore';
import { CALL_KEY_PREFIX } from '../lib/storageKeys';
import { freshRecords, type TestRecords } from '../../testing/records';
import type { TranscriptEntry } from '../types';
import {
  CallDraft,
  DAMAGED_DRAFT_PREFIX,
  draftFailedStatus,
  draftKey,
  recoverDrafts,
  recoveryStatus,
  type DraftCall,
} from './callDraft';

const STARTED = 1_700_000_000_000;
const CALL: DraftCall = { id: String(STARTED), startedAt: STARTED, profileId: () => 'sales' };
const BATCH_MS = 20;
const WAIT = { timeout: 60_000 };

const line = (n: number, speaker: 'You' | 'Them' = 'You'): TranscriptEntry => ({
  id: `${STARTED + n}-x${n}`,
  t: STARTED + n,
  speaker,
  text: `Line ${n}.`,
});
const lines = (count: number) => Array.from({ length: count }, (_, n) => line(n + 1, n % 2 ? 'Them' : 'You'));

/** Exclusive Web Locks within one page's worth of requests, as far as the draft uses them. */
function fakeLocks(): LockManager {
  const held = new Set<string>();
  const waiting = new Map<string, Array<() => void>>();
  const request = async (name: string, optionsOrCallback: unknown, maybeCallback?: unknown): Promise<unknown> => {
    const callback = (maybeCallback ?? optionsOrCallback) as (lock: { name: string } | null) => Promise<unknown>;
    const ifAvailable = typeof optionsOrCallback === 'object' && (optionsOrCallback as LockOptions).ifAvailable === true;
    if (held.has(name)) {
      if (ifAvailable) return callback(null);
      await new Promise<void>((resolve) => waiting.set(name, [...(waiting.get(name) ?? []), resolve]));
    }
    held.add(name);
    try {
      return await callback({ name });
    } finally {
      held.delete(name);
      const next = waiting.get(name)?.shift();
      next?.();
    }
  };
  return { request, query: async () => ({ held: [], pending: [] }) } as unknown as LockManager;
}

function countingWrites(records: TestRecords) {
  const writes: string[] = [];
  const write = records.write.bind(records);
  records.write = async (changes) => {
    writes.push(...changes.map(([key]) => key));
    await write(changes);
  };
  return writes;
}

function draftOn(records: TestRecords, locks: LockManager | null = null, onWriteFailed = vi.fn()) {
  return new CallDraft(CALL, { records, locks, now: () => STARTED + 60_000, onWriteFailed, batchMs: BATCH_MS });
}

async function storedEntries(records: TestRecords): Promise<string[] | null> {
  const text = await records.get(draftKey(CALL.id));
  return text === null ? null : (JSON.parse(text) as { entries: TranscriptEntry[] }).entries.map((entry) => entry.text);
}

const saveInto = (calls: ReturnType<typeof callStoreOf>) => (call: Parameters<typeof saveSession>[1], alongside: Parameters<typeof saveSession>[2]) =>
  saveSession(calls, call, alongside);

describe('while the call records', () => {
  it('writes the entries of one batch once, with the latest of them, and the next batch again', async () => {
    const records = freshRecords();
    const writes = countingWrites(records);
    const draft = draftOn(records);
    draft.update(lines(1));
    draft.update(lines(2));
    draft.update(lines(3));
    await vi.waitFor(async () => expect(await storedEntries(records)).toEqual(['Line 1.', 'Line 2.', 'Line 3.']), WAIT);
    expect(writes).toEqual([draftKey(CALL.id)]);

    draft.update(lines(4));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(4), WAIT);
    expect(writes).toHaveLength(2);
  });

  it('a refused write leaves the call going and is reported once', async () => {
    const records = freshRecords();
    records.refuseWrites();
    const failed = vi.fn();
    const draft = draftOn(records, null, failed);
    draft.update(lines(1));
    await vi.waitFor(() => expect(failed).toHaveBeenCalledTimes(1), WAIT);
    draft.update(lines(2));
    records.acceptWrites();
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);
    expect(failed).toHaveBeenCalledTimes(1);
    expect(draftFailedStatus(failed.mock.calls[0]![0])).toBe(
      'This call is not being kept as it runs (storage is full), so a crash would lose it; it is still saved when it ends.',
    );
  });
});

describe('what the draft tells of the call being kept', () => {
  it('is kept from the first stored write, not while writes are refused, and no longer once saved', async () => {
    const records = freshRecords();
    const told: boolean[] = [];
    const draft = new CallDraft(CALL, {
      records, locks: null, now: () => STARTED + 60_000, onWriteFailed: vi.fn(), onKept: (kept) => told.push(kept), batchMs: BATCH_MS,
    });
    draft.update(lines(1));
    await vi.waitFor(() => expect(told).toEqual([true]), WAIT);
    draft.update(lines(2));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);
    expect(told).toEqual([true]);

    records.refuseWrites();
    draft.update(lines(3));
    await vi.waitFor(() => expect(told).toEqual([true, false]), WAIT);
    records.acceptWrites();
    draft.update(lines(4));
    await vi.waitFor(() => expect(told).toEqual([true, false, true]), WAIT);

    const calls = callStoreOf(records, []);
    const call = { id: CALL.id, startedAt: STARTED, endedAt: STARTED + 1, profileId: 'sales', entries: lines(4), summary: 'S', followUp: '' };
    await draft.saveWith((alongside) => saveSession(calls, call, alongside));
    expect(told).toEqual([true, false, true, false]);
  });
});

describe('the save at the end of the call', () => {
  it('removes the draft in the save’s own transaction, also with a batch still waiting', async () => {
    const records = freshRecords();
    const calls = callStoreOf(records, []);
    const draft = draftOn(records);
    draft.update(lines(2));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);
    draft.update(lines(3));
    const call = { id: CALL.id, startedAt: STARTED, endedAt: STARTED + 1, profileId: 'sales', entries: lines(3), summary: 'S', followUp: '' };
    let together: ReadonlyArray<readonly [string, string | null]> = [];
    await draft.saveWith((alongside) => {
      together = alongside;
      return saveSession(calls, call, alongside);
    });
    expect(together).toEqual([[draftKey(CALL.id), null]]);
    // Longer than a batch: a write that was pending must not bring the draft back.
    await new Promise((resolve) => setTimeout(resolve, BATCH_MS * 5));
    expect(await records.get(draftKey(CALL.id))).toBeNull();
    expect((await loadSession(calls, CALL.id))?.summary).toBe('S');
  });

  it('a refused save keeps the draft, which follows the call until a save lands', async () => {
    const records = freshRecords();
    const calls = callStoreOf(records, []);
    const draft = draftOn(records);
    draft.update(lines(1));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(1), WAIT);
    records.refuseWrites(([key]) => key.startsWith(CALL_KEY_PREFIX));
    const call = { id: CALL.id, startedAt: STARTED, endedAt: STARTED + 1, profileId: 'sales', entries: lines(2), summary: '', followUp: '' };
    await expect(draft.saveWith((alongside) => saveSession(calls, call, alongside))).rejects.toThrow('quota');
    draft.update(lines(2));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);

    records.acceptWrites();
    await draft.saveWith((alongside) => saveSession(calls, call, alongside));
    expect(await records.get(draftKey(CALL.id))).toBeNull();
    expect(listSessions(calls).map((row) => row.id)).toEqual([CALL.id]);
  });
});

describe('the next start', () => {
  it('turns a draft left behind into a saved call with an empty summary, listed first, and says so', async () => {
    const records = freshRecords();
    draftOn(records).update(lines(38));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(38), WAIT);
    const calls = callStoreOf(records, []);
    const found = await recoverDrafts(records, null, Date.now, saveInto(calls));

    expect(recoveryStatus(found)).toBe('The call that was running when Quillory stopped was kept: 38 lines, in the history.');
    expect(listSessions(calls)[0]).toMatchObject({ id: CALL.id, startedAt: STARTED, endedAt: STARTED + 60_000, profileId: 'sales', title: 'Line 1.' });
    const saved = await loadSession(calls, CALL.id);
    expect(saved).toMatchObject({ summary: '', followUp: '', entries: lines(38) });
    expect(await records.get(draftKey(CALL.id))).toBeNull();
  });

  it('keeps a draft that cannot be read aside under a key of its own, with its text unchanged', async () => {
    const records = freshRecords();
    const cases = ['{"id":"17000', JSON.stringify({ id: '5', startedAt: 'soon', entries: [] })];
    await records.write(cases.map((text, n) => [draftKey(String(n + 5)), text]));
    const calls = callStoreOf(records, []);
    const found = await recoverDrafts(records, null, () => 42, saveInto(calls));

    expect(found.damaged).toBe(2);
    expect(recoveryStatus(found)).toBe('2 calls that were running when Quillory stopped could not be read; they are kept aside, not deleted.');
    expect((await records.withPrefix(DAMAGED_DRAFT_PREFIX)).map(([, text]) => text)).toEqual(cases);
    expect(await records.withPrefix(draftKey(''))).toHaveLength(2);
    expect(listSessions(calls)).toEqual([]);
    // Put aside once: the next start finds nothing more to do.
    expect(await recoverDrafts(records, null, () => 43, saveInto(calls))).toEqual({ kept: [], notKept: [], damaged: 0 });
  });

  it('leaves the draft of a page that still records alone, and takes it once that page let go of it', async () => {
    const records = freshRecords();
    const locks = fakeLocks();
    const live = draftOn(records, locks);
    live.update(lines(2));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);
    const calls = callStoreOf(records, []);

    expect((await recoverDrafts(records, locks, Date.now, saveInto(calls))).kept).toEqual([]);
    expect(await storedEntries(records)).toHaveLength(2);

    live.update(lines(3));
    await live.leave();
    expect((await recoverDrafts(records, locks, Date.now, saveInto(calls))).kept).toEqual([{ id: CALL.id, lines: 3 }]);
  });

  it('a save the full store refuses keeps the draft for the next start and says why', async () => {
    const records = freshRecords();
    draftOn(records).update(lines(1));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(1), WAIT);
    records.refuseWrites(([key]) => key.startsWith(CALL_KEY_PREFIX));
    const calls = callStoreOf(records, []);
    const found = await recoverDrafts(records, null, Date.now, saveInto(calls));

    expect(recoveryStatus(found)).toBe(
      'A call that was running when Quillory stopped (1 line) is not in the history yet: storage is full. It stays kept and is saved at the next start; deleting old calls in the history makes room.',
    );
    expect(await storedEntries(records)).toEqual(['Line 1.']);
    records.acceptWrites();
    expect((await recoverDrafts(records, null, Date.now, saveInto(calls))).kept).toHaveLength(1);
  });
});
