// Merging saved calls' postings into groups: a group holds about 64 distinct calls, however often
// each was saved, and the pass after a save reads no more rows in a long history than in a short one.
import { describe, expect, it } from 'vitest';
import { captureConsole } from '../../testing/consoleCapture';
import { repeatedEntries, scatteredTerms } from '../../testing/memoryLayout';
import { freshRecords, sameDatabase, type TestRecords } from '../../testing/records';
import type { RecordStore } from '../lib/recordStore';
import { rankChunks } from '../retrieval/bm25';
import { deleteSession, openCallStore, saveSession, type CallStore } from './callStore';
import { MEMORY_STORES } from '../lib/recordStore';
import { OPEN_GROUP_KEY, entriesOf, rowOf } from './memoryBounds';
import { mergeSoon } from './memoryMerge';
import { beginMerge, endMerge, mergeTerms } from './memoryMergeSteps';
import { asGroupRow, asOpenGroup } from './memoryRows';
import { memoryChunks, searchMemory } from './memorySearch';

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


const FILLER = ['renewal', 'security', 'roadmap', 'budget', 'contract', 'launch', 'seats', 'team'];
const QUERIES = ['pricing', 'renewal budget', 'security roadmap word12', 'team launch contract seats word70'];

/** A call's text at a save: its own word ("word12"), "pricing" and filler of a length of its own. */
const wordsOf = (n: number, save = 0) =>
  `Pricing call word${n}: ${Array.from({ length: 3 + ((n + save) % 7) }, (_, w) => FILLER[(n * 3 + save * 5 + w) % FILLER.length]).join(' ')}.`;

async function expectFreshRanking(calls: CallStore): Promise<void> {
  const chunks = await memoryChunks(calls);
  for (const query of QUERIES) expect((await searchMemory(calls, query, 6)).hits).toEqual(rankChunks(query, chunks, 6));
}

/** Calls 10 to 81 saved and merged: the first group closed with 64 of them, the rest in the open group. */
async function closedGroupOf72(records: TestRecords): Promise<CallStore> {
  const calls = await openCallStore(records);
  for (const n of range(10, 82)) await save(calls, n, wordsOf(n));
  await mergeSoon(calls);
  return calls;
}

/** The groups the rows name, and the open one. */
async function groupsOf(records: RecordStore): Promise<{ groups: Set<number>; open: number | undefined }> {
  const [keys, open] = await records.transact(MEMORY_STORES, 'readonly', (tx) => Promise.all([tx.getAllKeys('memoryGroups'), tx.get('memoryTotals', OPEN_GROUP_KEY)]));
  return { groups: new Set(keys.map((key) => (key as [string, number])[1])), open: asOpenGroup(open)?.group };
}

describe('a closed group', () => {
  it.each<[string, (calls: CallStore) => Promise<unknown>]>([
    ['as the pass that closed it left it', async () => {}],
    ['after a call of it is saved again', (calls) => save(calls, 12, wordsOf(12, 1))],
    ['after a call of it is deleted', (calls) => deleteSession(calls, '13')],
    ['after a call of it is saved again and another deleted', async (calls) => Promise.all([save(calls, 12, wordsOf(12, 1)), deleteSession(calls, '14')])],
  ])('holds each term in one row and ranks as a fresh ranking does: %s', async (_case, change) => {
    const records = freshRecords();
    const calls = await closedGroupOf72(records);
    await change(calls);
    await mergeSoon(calls);

    const { groups, open } = await groupsOf(records);
    expect([...groups].filter((group) => group !== open)).toHaveLength(1);
    expect(await scatteredTerms(records)).toEqual([]);
    expect(await repeatedEntries(records)).toEqual([]);
    await expectFreshRanking(calls);
  });

  it('keeps one entry per save when a merge under way in one page writes into the group another page closed meanwhile', async () => {
    const records = freshRecords();
    const first = await openCallStore(records);
    for (const n of range(10, 73)) await save(first, n, wordsOf(n));
    await mergeSoon(first);
    // The first page's merge of call 90 writes its rows and cannot end yet: it is still under way.
    const logged = captureConsole();
    records.refuseWrites((change) => change[0] === '90' && change[1] === null);
    await save(first, 90, wordsOf(90));
    await mergeSoon(first);
    expect(logged.lines()).toContainEqual(expect.stringMatching(/^Tidying the search index stopped/));
    const plan = await records.transact(MEMORY_STORES, 'readwrite', (tx) => beginMerge(tx, ['90']));
    records.acceptWrites();

    // The second page takes in more calls, which close the group, ends call 90's merge, and bounds the group.
    const second = await openCallStore(sameDatabase(records));
    for (const n of range(73, 82)) await save(second, n, wordsOf(n));
    await mergeSoon(second);
    const { open } = await groupsOf(records);
    expect(plan?.group).not.toBe(open);

    // The first page's merge goes on as it began: a part of its own, written without reading it first.
    const begun = { ...plan!, resumed: false };
    const current = await records.transact(MEMORY_STORES, 'readwrite', (tx) => mergeTerms(tx, begun, begun.terms));
    await records.transact(MEMORY_STORES, 'readwrite', (tx) => endMerge(tx, { ...begun, calls: current }));

    expect(await repeatedEntries(records)).toEqual([]);
    expect(await scatteredTerms(records)).toEqual([]);
    await expectFreshRanking(first);
  });

  it('ranks exactly while it still holds the parts merges wrote, and has the terms a search reads or a cleaning rewrites put in one row', async () => {
    const records = freshRecords();
    const calls = await closedGroupOf72(records);
    const { groups, open } = await groupsOf(records);
    const closed = [...groups].find((group) => group !== open)!;
    // The closed group as a pass wrote it before its rows were put together: a row per call and term.
    await records.transact(MEMORY_STORES, 'readwrite', async (tx) => {
      const [keys, values] = await Promise.all([tx.getAllKeys('memoryGroups'), tx.getAll('memoryGroups')]);
      keys.forEach((key, i) => {
        const [term, group] = key as [string, number];
        if (group !== closed) return;
        tx.delete('memoryGroups', key);
        entriesOf(asGroupRow(values[i])).forEach((entry, at) => void tx.put('memoryGroups', [term, group, at + 1], rowOf([entry])));
      });
    });
    const inClosed = (...terms: string[]) => terms.map((term) => `${term} ${closed}`);
    expect(await scatteredTerms(records)).toEqual(expect.arrayContaining(inClosed('pricing', 'renewal', 'budget', 'security')));

    // As many hits as there are chunks: the search reads every group's rows of its terms.
    const query = 'renewal budget';
    expect((await searchMemory(calls, query, 500)).hits).toEqual(rankChunks(query, await memoryChunks(calls), 500));
    await mergeSoon(calls, { deleted: false });
    const afterSearch = await scatteredTerms(records);
    expect(afterSearch).toEqual(expect.arrayContaining(inClosed('pricing', 'security')));
    for (const name of inClosed('renewal', 'budget')) expect(afterSearch).not.toContain(name);
    await expectFreshRanking(calls);

    // Call 12 saved again leaves its earlier save's entries for the cleaning, which rewrites the terms they are in.
    await save(calls, 12, wordsOf(12, 1));
    await mergeSoon(calls);
    const cleaned = inClosed(...new Set(wordsOf(12).toLowerCase().split(/[^a-z0-9]+/).filter(Boolean)));
    expect((await scatteredTerms(records)).filter((name) => cleaned.includes(name))).toEqual([]);
    expect(await repeatedEntries(records)).toEqual([]);
    await expectFreshRanking(calls);
  });
});
