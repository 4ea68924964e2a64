// Merging saved calls' postings into groups: a group holds about 64 distinct calls, however often
// each was saved, and the pass after a save reads no more rows in a long history than in a short one.
import { describe, expect, it } from 'vitest';
import { freshRecords } from '../../testing/records';
import type { RecordStore } from '../lib/recordStore';
import { deleteSession, openCallStore, saveSession, type CallStore } from './callStore';
import { MEMORY_STORES } from '../lib/recordStore';
import { mergeSoon } from './memoryMerge';

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

function save(calls: CallStore, n: number, text = `Pricing call word${n}.`) {
  return saveSession(calls, { id: String(n), startedAt: n, endedAt: n, profileId: 'sales', entries: [{ id: 'a', t: n, speaker: 'Them', text }], summary: '', followUp: '' });
}

/** The bytes a stored value holds: its byte arrays and strings. */
function sizeOf(value: unknown): number {
  if (value instanceof Uint8Array || value instanceof Uint32Array) return value.byteLength;
  if (typeof value === 'string') return value.length;
  if (Array.isArray(value)) return value.reduce((sum: number, item) => sum + sizeOf(item), 0);
  return typeof value === 'object' && value !== null ? Object.values(value).reduce((sum: number, item) => sum + sizeOf(item), 0) : 8;
}

/** A store that counts the rows its transactions read, and the bytes read and written of the group rows and their bounds. */
function counting(records: RecordStore): RecordStore & { reads: number; groupBytes: number } {
  const grouped = (store: string) => store === 'memoryGroups' || store === 'memoryBounds';
  const counted = {
    ...records,
    reads: 0,
    groupBytes: 0,
    transact: ((stores, mode, body) =>
      records.transact(stores, mode, (tx) =>
        body({
          ...tx,
          get: async (store, key) => {
            counted.reads += 1;
            const value = await tx.get(store, key);
            if (grouped(store)) counted.groupBytes += sizeOf(value);
            return value;
          },
          getAll: async (store, range) => {
            const rows = await tx.getAll(store, range);
            counted.reads += rows.length;
            if (grouped(store)) counted.groupBytes += sizeOf(rows);
            return rows;
          },
          getAllKeys: async (store, range) => {
            const keys = await tx.getAllKeys(store, range);
            counted.reads += keys.length;
            return keys;
          },
          put: (store, key, value) => {
            if (grouped(store)) counted.groupBytes += sizeOf(value);
            return tx.put(store, key, value);
          },
        }),
      )) as RecordStore['transact'],
  };
  return counted;
}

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
        await save(calls, n, `Pricing call ${n}, save ${round}.`);
      }
      await mergeSoon(calls);
    }
    const keys = await records.transact(MEMORY_STORES, 'readonly', (tx) => tx.getAllKeys('memoryGroups'));
    expect(new Set(keys.map((key) => (key as [string, number])[1])).size).toBe(groups);
  });

  it('reads as many rows in a save and its pass with 72 calls saved as with 8, a deleted and saved again among them', async () => {
    const readsAfterSave = async (history: number) => {
      const records = counting(freshRecords());
      const calls = await openCallStore(records);
      for (const n of range(0, history)) await save(calls, n);
      await mergeSoon(calls);
      await deleteSession(calls, '0');
      await save(calls, 0);
      await mergeSoon(calls);
      records.reads = 0;
      await save(calls, history);
      const saving = records.reads;
      await mergeSoon(calls, { deleted: false });
      return [saving, records.reads - saving];
    };
    expect(await readsAfterSave(72)).toEqual(await readsAfterSave(8));
  });

  it('reads and writes as many bytes of group rows in the pass after a save into a group of 60 calls as into one of 10', async () => {
    const bytesOfMerge = async (history: number) => {
      const records = counting(freshRecords());
      const calls = await openCallStore(records);
      // The same words in every call (ids of two digits), so only the group's fill differs.
      for (const n of range(0, history)) await save(calls, 10 + n, 'Pricing call, renewal and budget.');
      await mergeSoon(calls);
      await save(calls, 90, 'Pricing call, renewal and budget.');
      records.groupBytes = 0;
      await mergeSoon(calls, { deleted: false });
      return records.groupBytes;
    };
    const [small, large] = [await bytesOfMerge(10), await bytesOfMerge(60)];
    expect(small).toBeGreaterThan(0);
    expect(large).toBe(small);
  });
});

