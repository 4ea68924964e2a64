// The running call kept over a real IndexedDB engine: batched writes, the save that replaces it
// in one transaction, and the start that turns a call left kept into a saved call.
import { describe, expect, it, vi } from 'vitest';
import { callStoreOf, listSessions, loadSession, saveSession } from '../history/callStore';
import { CALL_KEY_PREFIX } from '../lib/storageKeys';
import { freshRecords, type TestRecords } from '../../testing/records';
import type { TranscriptEntry } from '../types';
import {
  KeptCall,
  DAMAGED_KEPT_PREFIX,
  keptFailedStatus,
  keptKey,
  RECOVERY_BATCH,
  recoverKeptCalls,
  recoveringStatus,
  recoveryStatus,
  type RunningCall,
} from './keptCall';

const STARTED = 1_700_000_000_000;
const CALL: RunningCall = { id: String(STARTED), startedAt: STARTED, profileId: () => 'sales' };
const BATCH_MS = 20;
const WAIT = { timeout: 60_000 };

const line = (n: number, speaker: 'You' | 'Them' = 'You'): TranscriptEntry => ({
  id: `${STARTED + n}-x${n}`,
  t: STARTED + n,
  speaker,
  text: `Line ${n}.`,
});
const lines = (count: number) => Array.from({ length: count }, (_, n) => line(n + 1, n % 2 ? 'Them' : 'You'));

/** Exclusive Web Locks within one page's worth of requests, as far as a kept call uses them. */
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

function keptOn(records: TestRecords, locks: LockManager | null = null, onWriteFailed = vi.fn(), onWriteResumed = vi.fn()) {
  return new KeptCall(CALL, { records, locks, now: () => STARTED + 60_000, onWriteFailed, onWriteResumed, batchMs: BATCH_MS, retryMs: BATCH_MS * 2 });
}

async function storedEntries(records: TestRecords): Promise<string[] | null> {
  const text = await records.get(keptKey(CALL.id));
  return text === null ? null : (JSON.parse(text) as { entries: TranscriptEntry[] }).entries.map((entry) => entry.text);
}

const saveInto = (calls: ReturnType<typeof callStoreOf>) => (call: Parameters<typeof saveSession>[1], alongside: Parameters<typeof saveSession>[2]) =>
  saveSession(calls, call, alongside);

describe('while the call records', () => {
  it('writes the entries of one batch once, with the latest of them, and the next batch again', async () => {
    const records = freshRecords();
    const writes = countingWrites(records);
    const kept = keptOn(records);
    kept.update(lines(1));
    kept.update(lines(2));
    kept.update(lines(3));
    await vi.waitFor(async () => expect(await storedEntries(records)).toEqual(['Line 1.', 'Line 2.', 'Line 3.']), WAIT);
    expect(writes).toEqual([keptKey(CALL.id)]);

    kept.update(lines(4));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(4), WAIT);
    expect(writes).toHaveLength(2);
  });

  it('a refused write leaves the call going and is reported once', async () => {
    const records = freshRecords();
    records.refuseWrites();
    const failed = vi.fn();
    const kept = keptOn(records, null, failed);
    kept.update(lines(1));
    await vi.waitFor(() => expect(failed).toHaveBeenCalledTimes(1), WAIT);
    kept.update(lines(2));
    records.acceptWrites();
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);
    expect(failed).toHaveBeenCalledTimes(1);
    expect(keptFailedStatus(failed.mock.calls[0]![0])).toBe(
      'This call is not being kept as it runs (storage is full), so a crash would lose it; it is still saved when it ends.',
    );
  });

  it('a refused write is tried again without a new line, until it lands, and that is said', async () => {
    const records = freshRecords();
    records.refuseWrites();
    const failed = vi.fn();
    const resumed = vi.fn();
    const kept = keptOn(records, null, failed, resumed);
    kept.update(lines(4));
    await vi.waitFor(() => expect(failed).toHaveBeenCalledTimes(1), WAIT);
    // Several retries are refused; still said once.
    await new Promise((resolve) => setTimeout(resolve, BATCH_MS * 8));
    expect(failed).toHaveBeenCalledTimes(1);
    expect(resumed).not.toHaveBeenCalled();
    records.acceptWrites();
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(4), WAIT);
    expect(resumed).toHaveBeenCalledTimes(1);
  });
});

describe('what the kept call tells of the call being kept', () => {
  it('is kept from the first stored write, not while writes are refused, and no longer once saved', async () => {
    const records = freshRecords();
    const told: boolean[] = [];
    const kept = new KeptCall(CALL, {
      records, locks: null, now: () => STARTED + 60_000, onWriteFailed: vi.fn(), onKept: (isKept) => told.push(isKept), batchMs: BATCH_MS,
    });
    kept.update(lines(1));
    await vi.waitFor(() => expect(told).toEqual([true]), WAIT);
    kept.update(lines(2));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);
    expect(told).toEqual([true]);

    records.refuseWrites();
    kept.update(lines(3));
    await vi.waitFor(() => expect(told).toEqual([true, false]), WAIT);
    records.acceptWrites();
    kept.update(lines(4));
    await vi.waitFor(() => expect(told).toEqual([true, false, true]), WAIT);

    const calls = callStoreOf(records, []);
    const call = { id: CALL.id, startedAt: STARTED, endedAt: STARTED + 1, profileId: 'sales', entries: lines(4), summary: 'S', followUp: '' };
    await kept.saveWith((alongside) => saveSession(calls, call, alongside));
    expect(told).toEqual([true, false, true, false]);
  });
});

describe('the save at the end of the call', () => {
  it('removes the kept call in the save’s own transaction, also with a batch still waiting', async () => {
    const records = freshRecords();
    const calls = callStoreOf(records, []);
    const kept = keptOn(records);
    kept.update(lines(2));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);
    kept.update(lines(3));
    const call = { id: CALL.id, startedAt: STARTED, endedAt: STARTED + 1, profileId: 'sales', entries: lines(3), summary: 'S', followUp: '' };
    let together: ReadonlyArray<readonly [string, string | null]> = [];
    await kept.saveWith((alongside) => {
      together = alongside;
      return saveSession(calls, call, alongside);
    });
    expect(together).toEqual([[keptKey(CALL.id), null]]);
    // Longer than a batch: a write that was pending must not bring the kept call back.
    await new Promise((resolve) => setTimeout(resolve, BATCH_MS * 5));
    expect(await records.get(keptKey(CALL.id))).toBeNull();
    expect((await loadSession(calls, CALL.id))?.summary).toBe('S');
  });

  it('a refused save keeps the kept call, which follows the call until a save lands', async () => {
    const records = freshRecords();
    const calls = callStoreOf(records, []);
    const kept = keptOn(records);
    kept.update(lines(1));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(1), WAIT);
    records.refuseWrites(([key]) => key.startsWith(CALL_KEY_PREFIX));
    const call = { id: CALL.id, startedAt: STARTED, endedAt: STARTED + 1, profileId: 'sales', entries: lines(2), summary: '', followUp: '' };
    await expect(kept.saveWith((alongside) => saveSession(calls, call, alongside))).rejects.toThrow('quota');
    kept.update(lines(2));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);

    records.acceptWrites();
    await kept.saveWith((alongside) => saveSession(calls, call, alongside));
    expect(await records.get(keptKey(CALL.id))).toBeNull();
    expect(listSessions(calls).map((row) => row.id)).toEqual([CALL.id]);
  });
});

describe('the next start', () => {
  it('turns a call left kept into a saved call with an empty summary, listed first, and says so', async () => {
    const records = freshRecords();
    keptOn(records).update(lines(38));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(38), WAIT);
    const calls = callStoreOf(records, []);
    const found = await recoverKeptCalls(records, null, Date.now, saveInto(calls));

    expect(recoveryStatus(found)).toBe('The call that was running when Quillory stopped was kept: 38 lines, in the history.');
    expect(listSessions(calls)[0]).toMatchObject({ id: CALL.id, startedAt: STARTED, endedAt: STARTED + 60_000, profileId: 'sales', title: 'Line 1.' });
    const saved = await loadSession(calls, CALL.id);
    expect(saved).toMatchObject({ summary: '', followUp: '', entries: lines(38) });
    expect(await records.get(keptKey(CALL.id))).toBeNull();
  });

  it('saves a kept call whose id is already saved beside that call, which stays as it was', async () => {
    const records = freshRecords();
    const calls = callStoreOf(records, []);
    const earlier = { id: CALL.id, startedAt: STARTED, endedAt: STARTED + 5, profileId: 'sales', entries: lines(2), summary: 'Agreed on price.', followUp: 'Dear Ana,' };
    await saveSession(calls, earlier);
    await saveSession(calls, { ...earlier, id: `${CALL.id}-kept`, summary: 'An earlier kept call.' });
    keptOn(records).update(lines(5));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(5), WAIT);

    const found = await recoverKeptCalls(records, null, Date.now, saveInto(calls));
    expect(found.recovered).toEqual([{ id: `${CALL.id}-kept-2`, lines: 5, beside: true }]);
    expect(recoveryStatus(found)).toBe(
      'The call that was running when Quillory stopped was kept: 5 lines, in the history beside the call saved with the same start.',
    );
    expect(await loadSession(calls, CALL.id)).toMatchObject({ summary: 'Agreed on price.', followUp: 'Dear Ana,', entries: lines(2) });
    expect(await loadSession(calls, `${CALL.id}-kept`)).toMatchObject({ summary: 'An earlier kept call.' });
    expect(await loadSession(calls, `${CALL.id}-kept-2`)).toMatchObject({ startedAt: STARTED, summary: '', followUp: '', entries: lines(5) });
    expect(listSessions(calls).map((row) => row.id).sort()).toEqual([CALL.id, `${CALL.id}-kept`, `${CALL.id}-kept-2`]);
    expect(await records.get(keptKey(CALL.id))).toBeNull();
  });

  it('saves many kept calls a batch at a time, saying how far it is, with one kept call read at a time', async () => {
    const records = freshRecords();
    const count = RECOVERY_BATCH * 2 + 3;
    await records.write(
      Array.from({ length: count }, (_, n) => {
        const id = String(STARTED + n);
        return [keptKey(id), JSON.stringify({ id, startedAt: STARTED + n, updatedAt: STARTED + n + 1, profileId: 'sales', entries: lines(2) })] as const;
      }),
    );
    let reading = 0;
    let mostAtOnce = 0;
    const get = records.get.bind(records);
    records.get = async (key) => {
      reading += 1;
      mostAtOnce = Math.max(mostAtOnce, reading);
      try {
        return await get(key);
      } finally {
        reading -= 1;
      }
    };
    records.withPrefix = () => Promise.reject(new Error('reads every kept call at once'));
    const calls = callStoreOf(records, []);
    const progress: Array<{ done: number; total: number; listed: number }> = [];
    const found = await recoverKeptCalls(records, null, Date.now, saveInto(calls), ({ done, total }) =>
      progress.push({ done, total, listed: listSessions(calls).length }),
    );

    expect(progress).toEqual([
      { done: 0, total: count, listed: 0 },
      { done: RECOVERY_BATCH, total: count, listed: RECOVERY_BATCH },
      { done: RECOVERY_BATCH * 2, total: count, listed: RECOVERY_BATCH * 2 },
    ]);
    expect(mostAtOnce).toBe(1);
    expect(found.recovered).toHaveLength(count);
    expect(listSessions(calls)).toHaveLength(count);
    expect(recoveryStatus(found)).toBe(`The ${count} calls that were running when Quillory stopped were kept, in the history.`);
    expect(recoveringStatus(progress[1]!)).toBe(`Saving the calls that were running when Quillory stopped to the history: ${RECOVERY_BATCH} of ${count}.`);
    expect(recoveringStatus({ done: 0, total: 1 })).toBe('Saving the call that was running when Quillory stopped to the history…');
  });

  it('puts a kept call that cannot be read aside under a key of its own, with its text unchanged', async () => {
    const records = freshRecords();
    const cases = ['{"id":"17000', JSON.stringify({ id: '5', startedAt: 'soon', entries: [] })];
    await records.write(cases.map((text, n) => [keptKey(String(n + 5)), text]));
    const calls = callStoreOf(records, []);
    const found = await recoverKeptCalls(records, null, () => 42, saveInto(calls));

    expect(found.damaged).toBe(2);
    expect(recoveryStatus(found)).toBe('2 calls that were running when Quillory stopped could not be read; they are kept aside, not deleted.');
    expect((await records.withPrefix(DAMAGED_KEPT_PREFIX)).map(([, text]) => text)).toEqual(cases);
    expect(await records.withPrefix(keptKey(''))).toHaveLength(2);
    expect(listSessions(calls)).toEqual([]);
    // Put aside once: the next start finds nothing more to do.
    expect(await recoverKeptCalls(records, null, () => 43, saveInto(calls))).toEqual({ recovered: [], unrecovered: [], damaged: 0 });
  });

  it('leaves the kept call of a page that still records alone, and takes it once that page let go of it', async () => {
    const records = freshRecords();
    const locks = fakeLocks();
    const live = keptOn(records, locks);
    live.update(lines(2));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(2), WAIT);
    const calls = callStoreOf(records, []);

    expect((await recoverKeptCalls(records, locks, Date.now, saveInto(calls))).recovered).toEqual([]);
    expect(await storedEntries(records)).toHaveLength(2);

    live.update(lines(3));
    await live.leave();
    expect((await recoverKeptCalls(records, locks, Date.now, saveInto(calls))).recovered).toEqual([{ id: CALL.id, lines: 3, beside: false }]);
  });

  it('a save the full store refuses keeps the kept call for the next start and says why', async () => {
    const records = freshRecords();
    keptOn(records).update(lines(1));
    await vi.waitFor(async () => expect(await storedEntries(records)).toHaveLength(1), WAIT);
    records.refuseWrites(([key]) => key.startsWith(CALL_KEY_PREFIX));
    const calls = callStoreOf(records, []);
    const found = await recoverKeptCalls(records, null, Date.now, saveInto(calls));

    expect(recoveryStatus(found)).toBe(
      'A call that was running when Quillory stopped (1 line) is not in the history yet: storage is full. It stays kept and is saved at the next start; deleting old calls in the history makes room.',
    );
    expect(await storedEntries(records)).toEqual(['Line 1.']);
    records.acceptWrites();
    expect((await recoverKeptCalls(records, null, Date.now, saveInto(calls))).recovered).toHaveLength(1);
  });
});
