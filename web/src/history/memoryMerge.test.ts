// Merging saved calls' postings into groups: a group holds about 64 distinct calls, however often
// each was saved.
import { describe, expect, it } from 'vitest';
import { freshRecords } from '../../testing/records';
import { openCallStore, saveSession } from './callStore';
import { MEMORY_STORES } from '../lib/recordStore';
import { mergeSoon } from './memoryMerge';

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

describe('merging into groups', () => {
  it.each([
    ['40 calls, each saved again', [range(0, 40), range(0, 40)], 1],
    ['64 calls, the last 8 saved again', [range(0, 64), range(56, 64)], 1],
    ['65 calls saved once', [range(0, 65)], 2],
  ])('counts distinct calls: %s', async (_case, rounds, groups) => {
    const records = freshRecords();
    const calls = await openCallStore(records);
    for (const [round, ids] of rounds.entries()) {
      for (const n of ids) {
        const text = `Pricing call ${n}, save ${round}.`;
        await saveSession(calls, { id: String(n), startedAt: n, endedAt: n, profileId: 'sales', entries: [{ id: 'a', t: n, speaker: 'Them', text }], summary: '', followUp: '' });
      }
      await mergeSoon(calls);
    }
    const keys = await records.transact(MEMORY_STORES, 'readonly', (tx) => tx.getAllKeys('memoryGroups'));
    expect(new Set(keys.map((key) => (key as [string, number])[1])).size).toBe(groups);
  });
});
