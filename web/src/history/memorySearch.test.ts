// The memory search over saved calls: sources, chunks across entries, order of equal scores, calls
// whose record is gone, and the index on disk ranking exactly as a fresh ranking of every call's
// chunks does, through saves, second saves, deletes, refused writes, a full store and rebuilds.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { earlierRelease, freshRecords, onDatabase, type TestRecords } from '../../testing/records';
import { rankChunks } from '../retrieval/bm25';
import type { TranscriptEntry } from '../types';
import { memoryChunks, memorySource, searchMemory } from './memorySearch';
import { callStoreOf, deleteSession, listSessions, openCallStore, saveSession, type CallStore } from './callStore';
import { startIndexing, watchIndexing, type IndexProgress } from './memoryBuild';
import { indexingStatus } from '../views/history/useHistory';
import { CALLS_INDEX_KEY, CALL_KEY_PREFIX } from '../lib/storageKeys';
import { openDB } from 'idb';
import { HISTORY_STORES, MEMORY_STORES, RECORDS, openRecordStore, type StoreName, type StoreTransaction } from '../lib/recordStore';
import { termPostings, type CallPostings } from './memoryIndex';
import { entriesOf, rowOf, unboundedGroups } from './memoryBounds';
import { postingCount } from './memoryEncoding';
import { asGroupBound, asGroupRow } from './memoryRows';
import { mergeSoon } from './memoryMerge';
import { captureConsole } from '../../testing/consoleCapture';

const entry = (t: number, speaker: 'You' | 'Them', text: string): TranscriptEntry => ({ id: `${t}-a`, t, speaker, text });

function save(calls: CallStore, id: number, entries: TranscriptEntry[], endedAt = id + 1) {
  return saveSession(calls, { id: String(id), startedAt: id, endedAt, profileId: 'sales', entries, summary: '', followUp: '' });
}

async function hits(calls: CallStore, query: string, count = 5) {
  const answer = await searchMemory(calls, query, count);
  expect(answer.incomplete).toBeNull();
  return answer.hits;
}

/** Every row of the search index's stores, to tell that a refused write changed none. */
async function memoryRows(records: TestRecords) {
  return records.transact(MEMORY_STORES, 'readonly', (tx) =>
    Promise.all(MEMORY_STORES.map(async (store) => [store, await tx.getAllKeys(store), await tx.getAll(store)])),
  );
}

const day = Date.UTC(2026, 1, 10, 12);
let records: TestRecords;
let calls: CallStore;
beforeEach(async () => {
  records = freshRecords();
  calls = await openCallStore(records);
});

describe('memory search', () => {
  it('names each chunk by the call title and its local date, and runs chunks across entries', async () => {
    await save(calls, day, [entry(1, 'You', 'Hello there'), entry(2, 'Them', 'We need pricing.')]);
    const source = `Memory: Hello there (${new Date(day).toLocaleDateString()})`;
    expect(await memoryChunks(calls)).toEqual([{ id: `${source}#0`, source, text: 'You: Hello there Them: We need pricing.' }]);
    expect(await hits(calls, 'pricing')).toEqual([
      { chunk: { id: `${source}#0`, source, text: 'You: Hello there Them: We need pricing.' }, score: expect.any(Number) },
    ]);
  });

  it('cuts long calls into chunks of at most 600 characters', async () => {
    const sentence = 'We talked about the rollout plan for the spring quarter again.';
    await save(calls, day, Array.from({ length: 30 }, (_, i) => entry(i, 'Them', sentence)));
    const chunks = await memoryChunks(calls);
    expect(chunks.length).toBeGreaterThan(2);
    expect(chunks.every((chunk) => chunk.text.length <= 600)).toBe(true);
  });

  it('ranks the matching call first and lists equal scores of the later-saved call first', async () => {
    await save(calls, day, [entry(1, 'Them', 'Pricing is forty dollars.')]);
    await save(calls, day + 1000, [entry(1, 'Them', 'Pricing is forty dollars.')]);
    await save(calls, day + 2000, [entry(1, 'Them', 'The weather was nice.')]);
    const found = await hits(calls, 'what about pricing?', 6);
    expect(found.map((hit) => hit.chunk.source)).toEqual([
      memorySource({ id: '', startedAt: day + 1000, endedAt: 0, profileId: '', title: 'Pricing is forty dollars.' }),
      memorySource({ id: '', startedAt: day, endedAt: 0, profileId: '', title: 'Pricing is forty dollars.' }),
    ]);
    expect(await hits(calls, 'kangaroo')).toEqual([]);
  });

  it('lists and finds a call once when a damaged index names it twice', async () => {
    const row = { id: String(day), startedAt: day, endedAt: day + 1, profileId: 'sales', title: 'Pricing is forty dollars.' };
    const record = { ...row, entries: [entry(1, 'Them', 'Pricing is forty dollars.')], summary: '', followUp: '' };
    const earlier = await earlierRelease([[CALLS_INDEX_KEY, JSON.stringify([row, { ...row, title: 'Second row' }])], [CALL_KEY_PREFIX + day, JSON.stringify(record)]]);

    const reopened = await openCallStore(earlier);
    expect(listSessions(reopened)).toEqual([row]);
    await startIndexing(reopened).built;
    expect(await hits(reopened, 'pricing')).toHaveLength(1);
  });
});

/** A small deterministic generator, so a failing history can be replayed. */
function generator(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

const WORDS = ['pricing', 'seats', 'renewal', 'security', 'roadmap', 'budget', 'contract', 'launch', 'the', 'team', 'café', 'e.g.', 'q3', 'x'];
const QUERIES = ['pricing', 'renewal budget', 'security security roadmap', 'team launch contract seats', 'caf q3', 'kangaroo', 'the', 'word5 word650 pricing'];

function randomEntries(random: () => number, start: number): TranscriptEntry[] {
  const count = Math.floor(random() * 40);
  return Array.from({ length: count }, (_, i) => {
    const words = Array.from({ length: 1 + Math.floor(random() * 30) }, () => WORDS[Math.floor(random() * WORDS.length)]!);
    const mark = random() < 0.7 ? '.' : '';
    // Entries out of time order now and then: the text is written by time, as a fresh ranking reads it.
    return entry(start + (random() < 0.1 ? -i : i), random() < 0.5 ? 'You' : 'Them', `${words.join(' ')}${mark}`);
  });
}

async function expectFreshRanking(search: CallStore) {
  const chunks = await memoryChunks(search);
  for (const query of QUERIES) {
    for (const count of [1, 6, 50]) expect(await hits(search, query, count)).toEqual(rankChunks(query, chunks, count));
  }
}

describe('the index on disk', () => {
  it('ranks as a fresh ranking of every call does, through random saves, second saves and deletes', async () => {
    const random = generator(20260210);
    // A call of more distinct words than a save queues at once.
    const wide = Array.from({ length: 700 }, (_, i) => `word${i}`).join(' ');
    await save(calls, day - 1000, [entry(1, 'Them', `${wide}.`), entry(2, 'You', `pricing ${wide}`)]);
    const ids: number[] = [day - 1000];
    // More calls than a group holds, so second saves and deletes reach closed groups too.
    for (let n = 1; n <= 80; n += 1) {
      ids.push(day - 1000 - n);
      await save(calls, day - 1000 - n, randomEntries(random, day - 1000 - n));
    }
    for (let step = 0; step < 60; step += 1) {
      const choice = random();
      if (choice < 0.55 || ids.length === 0) {
        const id = day + step * 1000;
        ids.push(id);
        await save(calls, id, randomEntries(random, id));
      } else if (choice < 0.8) {
        const id = ids[Math.floor(random() * ids.length)]!;
        await save(calls, id, randomEntries(random, id), day + 10_000_000 + step);
      } else {
        const [id] = ids.splice(Math.floor(random() * ids.length), 1);
        await deleteSession(calls, String(id));
      }
      // Once with merges and cleaning under way, once with nothing left for them to do.
      if (step % 10 === 4) await expectFreshRanking(calls);
      if (step % 10 === 9) {
        await mergeSoon(calls);
        await expectFreshRanking(calls);
      }
    }
    expect(listSessions(calls)).toHaveLength(ids.length);
    await expectFreshRanking(await openCallStore(records));
    await mergeSoon(calls);
    expect(await indexContent(records)).toEqual(await indexContentAfterFreshBuild(calls));
  });

  it('changes neither the history nor the index when a save is refused', async () => {
    await save(calls, day, [entry(1, 'Them', 'Pricing is forty dollars.')]);
    await mergeSoon(calls);
    const history = await records.withPrefix('Quillory.session');
    const index = await memoryRows(records);
    records.refuseWrites();

    await expect(save(calls, day, [entry(1, 'Them', 'Roadmap in May.')], day + 9)).rejects.toThrow(/quota/);
    await expect(save(calls, day + 1000, [entry(1, 'Them', 'Budget talk.')])).rejects.toThrow(/quota/);

    expect(await records.withPrefix('Quillory.session')).toEqual(history);
    expect(await memoryRows(records)).toEqual(index);
    records.acceptWrites();
    await expectFreshRanking(calls);
  });

  it('writes the extra record changes in the save\'s own transaction', async () => {
    await records.write([['Quillory.draft.1', '{"entries":[]}']]);
    records.refuseWrites((change) => change[0] === CALL_KEY_PREFIX + day);
    await expect(
      saveSession(calls, { id: String(day), startedAt: day, endedAt: day, profileId: 'sales', entries: [], summary: '', followUp: '' }, [['Quillory.draft.1', null]]),
    ).rejects.toThrow(/quota/);
    expect(await records.get('Quillory.draft.1')).not.toBeNull();

    records.acceptWrites();
    await saveSession(calls, { id: String(day), startedAt: day, endedAt: day, profileId: 'sales', entries: [], summary: '', followUp: '' }, [['Quillory.draft.1', null]]);
    expect(await records.get('Quillory.draft.1')).toBeNull();
  });

  it('ranks exactly while a merge is cut short, and the next pass ends it without an entry twice', async () => {
    const logged = captureConsole();
    await save(calls, day, [entry(1, 'Them', 'Pricing is forty dollars.')]);
    await mergeSoon(calls);
    // The merge writes the group rows and then cannot end: the second call stays pending.
    records.refuseWrites((change) => change[0] === String(day + 1000) && change[1] === null);
    await save(calls, day + 1000, [entry(1, 'Them', 'Pricing went up, the budget too.')]);
    await mergeSoon(calls);
    expect((await indexContent(records)).pending).toEqual([String(day + 1000)]);
    expect(logged.lines()).toContainEqual(expect.stringMatching(/^Tidying the search index stopped; it goes on after the next save or start: .*quota/));
    await expectFreshRanking(calls);

    records.acceptWrites();
    const reopened = await openCallStore(records);
    await mergeSoon(reopened);
    await expectFreshRanking(reopened);
    expect(await indexContent(records)).toEqual(await indexContentAfterFreshBuild(reopened));
  });

  it('keeps every call indexed when two pages of the origin merge at once', async () => {
    const other = await openCallStore(records);
    const random = generator(11);
    for (let n = 0; n < 12; n += 1) {
      const id = day + n * 1000;
      await save(n % 2 === 0 ? calls : other, id, randomEntries(random, id));
    }
    await Promise.all([mergeSoon(calls), mergeSoon(other)]);

    const reopened = await openCallStore(records);
    await startIndexing(reopened).checked;
    expect(reopened.indexProgress).toBeNull();
    await expectFreshRanking(reopened);
    expect(await indexContent(records)).toEqual(await indexContentAfterFreshBuild(reopened));
  });

  it('deletes on a full store: the record and its search rows go, the list and the search follow', async () => {
    const logged = captureConsole();
    await save(calls, day, [entry(1, 'Them', 'Pricing is forty dollars.')]);
    await save(calls, day + 1000, [entry(1, 'Them', 'Pricing went up.')]);
    records.refuseWrites((change) => change[1] !== null);

    await deleteSession(calls, String(day));

    expect(await records.get(CALL_KEY_PREFIX + day)).toBeNull();
    expect(listSessions(calls).map((row) => row.id)).toEqual([String(day + 1000)]);
    expect(logged.lines()).toContainEqual(expect.stringMatching(/^The history's change stamp and the search totals are written at the next change: .*quota/));
    await expectFreshRanking(calls);
    // The store still lists the row it could not rewrite; the next start drops it while indexing.
    const reopened = await openCallStore(records);
    await startIndexing(reopened).built;
    expect(listSessions(reopened).map((row) => row.id)).toEqual([String(day + 1000)]);
    await expectFreshRanking(reopened);
    records.acceptWrites();
    await startIndexing(await openCallStore(records)).built;
    expect(listSessions(await openCallStore(records)).map((row) => row.id)).toEqual([String(day + 1000)]);
    await mergeSoon(calls);
    const expected = [/^The history's change stamp/, /^Tidying the search index stopped/, /^Indexing saved calls for search stopped/];
    for (const line of logged.lines()) expect(expected.some((text) => text.test(line)), line).toBe(true);
  });
});

/** A call of several chunks, each saying "pricing" at least once. */
function pricingEntries(start: number, words: string): TranscriptEntry[] {
  return Array.from({ length: 24 }, (_, i) => entry(start + i, i % 2 ? 'You' : 'Them', `Pricing ${words} ${'pricing '.repeat(i % 3)}was the topic of line ${i}.`));
}

describe('a search among other changes to the store', () => {
  it.each([
    ['a delete', (page: CallStore) => deleteSession(page, String(day + 1000))],
    ['a second save', (page: CallStore) => save(page, day + 1000, [entry(1, 'Them', 'Pricing, in short.')], day + 9000)],
  ])('answers from one state of the store when %s lands while the search runs', async (_, change) => {
    let between: (() => Promise<unknown>) | null = null;
    const page = await openCallStore({
      ...records,
      // The change lands once the search's first read has ended, before the search goes on.
      async transact(stores, mode, body) {
        const result = await records.transact(stores, mode, body);
        const run = between;
        if (run && mode === 'readonly' && stores.includes('memoryGroups')) {
          between = null;
          await run();
        }
        return result;
      },
    });
    for (const [n, words] of ['budget', 'renewal seats', 'security roadmap'].entries()) await save(page, day + n * 1000, pricingEntries(day + n * 1000, words));
    await startIndexing(page).built;
    await mergeSoon(page);
    const before = await memoryChunks(page);

    between = () => change(page);
    const found = await hits(page, 'pricing', 6);

    expect(between).toBeNull();
    expect(found.every((hit) => hit.chunk.text !== '')).toBe(true);
    expect([rankChunks('pricing', before, 6), rankChunks('pricing', await memoryChunks(page), 6)]).toContainEqual(found);
  });

  it('keeps its one read open while it hands the page thread back between slices', async () => {
    for (const n of [0, 1, 2]) await save(calls, day + n * 1000, pricingEntries(day + n * 1000, 'budget'));
    await startIndexing(calls).built;
    await mergeSoon(calls);
    const expected = rankChunks('pricing', await memoryChunks(calls), 6);
    // Every look at the clock finds a slice used up, so the search hands the thread back at each chance.
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => (now += 100));
    try {
      expect(await hits(calls, 'pricing budget pricing', 6)).toEqual(rankChunks('pricing budget pricing', await memoryChunks(calls), 6));
      expect(await hits(calls, 'pricing', 6)).toEqual(expected);
    } finally {
      clock.mockRestore();
    }
  });

  it('counts neither the chunks nor the postings of an indexed call the stored list no longer holds', async () => {
    for (const n of [0, 1, 2]) await save(calls, day + n * 1000, [entry(1, 'Them', `Pricing call ${n}.`), entry(2, 'You', 'Budget.')]);
    await startIndexing(calls).built;
    await mergeSoon(calls);
    const [kept, gone, last] = calls.history;
    await records.transact(['calls'], 'readwrite', async (tx) => tx.delete('calls', gone!.id));

    const expected = rankChunks('pricing budget', await memoryChunks(callStoreOf(records, [kept!, last!])), 6);
    expect(expected.map((hit) => hit.chunk.source)).not.toContain(memorySource(gone!));
    expect(await hits(calls, 'pricing budget', 6)).toEqual(expected);
  });

  it("counts only what the store holds when another page has deleted a call it still lists", async () => {
    const name = `quillory-test-two-pages-${day}`;
    const shared = openRecordStore(name);
    const pageA = await openCallStore(openRecordStore(name));
    // Every chunk of every call says "pricing": counting a deleted call's entries turns its weight negative.
    for (const n of [0, 1, 2]) await save(pageA, day + n * 1000, [entry(1, 'Them', `Pricing call ${n}.`)]);
    await startIndexing(pageA).built;
    await mergeSoon(pageA);
    let release: () => void = () => undefined;
    const tidying = new Promise<void>((resolve) => (release = resolve));
    let holding = false;
    const pageB = await openCallStore({
      ...shared,
      // Whatever page B does after its delete (its background tidying) waits until released.
      transact: async (stores, mode, body) => {
        if (holding) await tidying;
        return shared.transact(stores, mode, body);
      },
    });

    await deleteSession(pageB, String(day + 1000));
    holding = true;

    expect(listSessions(pageA)).toHaveLength(3);
    const remaining = await memoryChunks(pageB);
    expect(await hits(pageA, 'pricing', 6)).toEqual(rankChunks('pricing', remaining, 6));
    release();
    await mergeSoon(pageB);
    expect(await hits(pageA, 'pricing', 6)).toEqual(rankChunks('pricing', remaining, 6));
  });
});

/** One sentence longer than a chunk, without a query word: it keeps the sentences around it apart. */
const LONG_SENTENCE = `${Array.from({ length: 120 }, (_, i) => `word${i}`).join(' ')}.`;

describe('passing over calls that cannot reach the best', () => {
  // Calls latest save first, each as its entries' texts; the texts the best hits must have.
  const cases: Array<[string, string[][], number, string[]]> = [
    [
      "a short chunk's one mention above a long chunk's many",
      [['Pricing of seats, roadmap, budget, contract, launch and renewal.'], ['Pricing.', `Pricing pricing pricing ${LONG_SENTENCE}`]],
      1,
      ['Them: Pricing.'],
    ],
    [
      'an equal score at the last place in a call earlier in the history',
      [['Pricing.'], ['Pricing pricing.', LONG_SENTENCE, 'Pricing.']],
      2,
      ['Them: Pricing pricing.', 'Them: Pricing.'],
    ],
  ];

  it.each(cases)('ranks exactly with %s', async (_, texts, count, best) => {
    for (const [n, call] of [...texts].reverse().entries()) await save(calls, day + n * 1000, call.map((text, i) => entry(i, 'Them', text)));
    await mergeSoon(calls);
    const expected = rankChunks('pricing', await memoryChunks(calls), count);
    expect(expected.map((hit) => hit.chunk.text)).toEqual(best);
    expect(await hits(calls, 'pricing', count)).toEqual(expected);
  });

  it('reads group rows written before they kept bounds, and bounds them once rewritten', async () => {
    for (const [n, call] of [...cases[1]![1]].reverse().entries()) await save(calls, day + n * 1000, call.map((text, i) => entry(i, 'Them', text)));
    await save(calls, day + 5000, [entry(1, 'Them', 'Budget.')]);
    await mergeSoon(calls);
    await records.transact(['memoryGroups'], 'readwrite', async (tx) => {
      const [keys, rows] = await Promise.all([tx.getAllKeys('memoryGroups'), tx.getAll('memoryGroups')]);
      keys.forEach((key, i) => {
        const { peaks: _peaks, ...earlier } = rows[i] as { peaks: unknown };
        tx.put('memoryGroups', key, earlier);
      });
    });
    await expectFreshRanking(calls);
    expect(await hits(calls, 'pricing', 2)).toEqual(rankChunks('pricing', await memoryChunks(calls), 2));

    await deleteSession(calls, String(day + 5000));
    await save(calls, day, [entry(1, 'Them', 'Pricing pricing.'), entry(2, 'Them', `Pricing ${LONG_SENTENCE}`)], day + 9000);
    await mergeSoon(calls);
    const rows = await records.transact(['memoryGroups'], 'readonly', (tx) => tx.getAll('memoryGroups'));
    expect(rows.filter((row) => !('peaks' in (row as object)))).toEqual([]);
    await expectFreshRanking(calls);
  });
});

/** Calls saved by an earlier version: records and index only, no history rows or search rows. */
async function earlierHistory(count: number, list = (rows: string) => rows) {
  const random = generator(7);
  const saved = Array.from({ length: count }, (_, n) => {
    const id = day + n * 1000;
    return { id: String(id), startedAt: id, endedAt: id + 1, profileId: 'sales', entries: randomEntries(random, id), summary: '', followUp: '', title: `Call ${n}` };
  }).reverse();
  const rows = saved.map(({ id, startedAt, endedAt, profileId, title }) => ({ id, startedAt, endedAt, profileId, title }));
  records = await earlierRelease([[CALLS_INDEX_KEY, list(JSON.stringify(rows))], ...saved.map((call): [string, string] => [CALL_KEY_PREFIX + call.id, JSON.stringify(call)])]);
  calls = await openCallStore(records);
}

describe('building the index for an existing history', () => {
  it('says the index is not complete while it builds, reports progress, and then ranks as a fresh ranking', async () => {
    await earlierHistory(12);
    const reopened = await openCallStore(records);
    const seen: IndexProgress[] = [];
    watchIndexing(reopened, () => reopened.indexProgress && seen.push({ ...reopened.indexProgress }));

    const early = await searchMemory(reopened, 'pricing');
    expect(early).toEqual({ hits: [], incomplete: { indexed: 0, total: 12 } });
    await reopened.indexing!.built;

    expect(seen.map((progress) => progress.indexed)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(indexingStatus({ indexed: 120, total: 1000 })).toBe('Indexing saved calls for search: 120 of 1,000');
    await expectFreshRanking(reopened);
  });

  it('builds the index again from the saved calls after the earlier layout, which it drops', async () => {
    // The layout before: a posting row per [term, call] and the calls marked as indexed.
    const database = await openDB('quillory-test-earlier-layout', 2, {
      upgrade(db) {
        for (const store of ['records', 'memoryCalls', 'memoryCallTerms', 'memoryPostings', 'memoryChunks', 'memoryTotals']) db.createObjectStore(store);
      },
    });
    const call = { id: String(day), startedAt: day, endedAt: day + 1, profileId: 'sales', entries: [entry(1, 'Them', 'Pricing is forty dollars.')], summary: '', followUp: '', title: 'Pricing' };
    const { entries: _entries, summary: _summary, followUp: _followUp, ...row } = call;
    await database.put('records', JSON.stringify(call), CALL_KEY_PREFIX + call.id);
    await database.put('records', JSON.stringify([row]), CALLS_INDEX_KEY);
    await database.put('memoryCalls', { chunkCount: 1, tokenCount: 4 }, call.id);
    await database.put('memoryPostings', new Uint8Array([1, 0, 1, 4]), ['pricing', call.id]);
    database.close();

    const upgraded = openRecordStore('quillory-test-earlier-layout');
    const reopened = await openCallStore(upgraded);
    expect(await upgraded.get(CALL_KEY_PREFIX + call.id)).toBe(JSON.stringify(call));
    expect(await searchMemory(reopened, 'pricing')).toEqual({ hits: [], incomplete: { indexed: 0, total: 1 } });
    await reopened.indexing!.built;
    await expectFreshRanking(reopened);
    expect((await hits(reopened, 'pricing')).map((hit) => hit.chunk.text)).toEqual(['Them: Pricing is forty dollars.']);
  });

  it('goes on where a build cut short stopped, without indexing a call twice', async () => {
    const logged = captureConsole();
    await earlierHistory(10);
    const first = await openCallStore(records);
    const stopped = new Promise<void>((resolve) =>
      watchIndexing(first, () => {
        if ((first.indexProgress?.indexed ?? 0) < 4) return;
        records.refuseWrites();
        resolve();
      }),
    );
    startIndexing(first);
    await stopped;
    await first.indexing?.built;
    expect(logged.lines()).toContainEqual(expect.stringMatching(/^Indexing saved calls for search stopped; it starts again with the next search: .*quota/));
    await mergeSoon(first);
    records.acceptWrites();

    const second = await openCallStore(records);
    await startIndexing(second).checked;
    expect(second.indexProgress?.indexed).toBeGreaterThanOrEqual(4);
    await second.indexing!.built;
    await expectFreshRanking(second);
  });

  it.each([
    ['a readable earlier list', (rows: string) => rows, 1],
    // Rebuilt from the records: read once for the list, once for the index.
    ['an earlier list that cannot be read', () => '[{"id":', 2],
  ])('reads each record at most as often as it must, from %s through the first build', async (_, list, reads) => {
    const counted = countRecordReads();
    await earlierHistory(5, list);
    await startIndexing(calls).built;
    counted.stop();

    expect(calls.history).toHaveLength(5);
    expect(counted.reads()).toEqual(new Map(calls.history.map((row) => [CALL_KEY_PREFIX + row.id, reads])));
    await expectFreshRanking(calls);
  });

  it('rebuilds what is damaged or missing: lost rows, lost totals, rows of calls no longer listed', async () => {
    await earlierHistory(6);
    await startIndexing(calls).built;
    const listed = await openCallStore(records);
    const [, ...gone] = listed.history;
    await records.transact([...MEMORY_STORES, 'calls'], 'readwrite', async (tx) => {
      tx.delete('memoryCalls', gone[0]!.id);
      tx.delete('memoryTotals', 'totals');
      tx.delete('calls', gone.at(-1)!.id);
    });

    const reopened = await openCallStore(records);
    await startIndexing(reopened).built;
    await expectFreshRanking(reopened);
    expect(await indexContent(records)).toEqual(await indexContentAfterFreshBuild(reopened));
  });
});

/**
 * The same store as the layout before bounds kept it (database version 4): no bound rows, one row
 * per term and group holding every part's entries, locations and the open group without parts.
 */
async function asLayoutWithoutBounds(source: TestRecords): Promise<TestRecords> {
  const stores: StoreName[] = [RECORDS, ...HISTORY_STORES, ...MEMORY_STORES.filter((store) => store !== 'memoryBounds')];
  const contents = await source.transact(stores, 'readonly', (tx) => Promise.all(stores.map(async (store) => [store, await tx.getAllKeys(store), await tx.getAll(store)] as const)));
  const name = `${source.database}-unbounded`;
  const earlier = await openDB(name, 4, {
    upgrade(db) {
      for (const store of stores) db.createObjectStore(store);
    },
  });
  const tx = earlier.transaction(stores, 'readwrite');
  const groups = new Map<string, { key: [string, number]; entries: CallPostings[] }>();
  for (const [store, keys, values] of contents) {
    keys.forEach((key, i) => {
      const value = values[i] as Record<string, unknown>;
      if (store === 'memoryGroups') {
        const [term, group] = key as [string, number];
        const row = groups.get(`${term} ${group}`) ?? { key: [term, group], entries: [] };
        row.entries.push(...entriesOf(asGroupRow(value)));
        groups.set(`${term} ${group}`, row);
        return;
      }
      const { part: _part, parts: _parts, ...earlierValue } = typeof value === 'object' && !(value instanceof Array) ? value : { value };
      void tx.objectStore(store).put(typeof value === 'object' && !(value instanceof Array) ? earlierValue : value, key);
    });
  }
  for (const { key, entries } of groups.values()) void tx.objectStore('memoryGroups').put(rowOf(entries), key);
  await tx.done;
  earlier.close();
  return onDatabase(name);
}

describe('the upgrade to groups with bounds', () => {
  it('bounds the groups the earlier layout wrote, ranks as a fresh ranking, and goes on merging and cleaning them', async () => {
    const random = generator(5);
    // More calls than a group holds: a closed group and the open one, both written before bounds.
    for (let n = 0; n < 70; n += 1) await save(calls, day + n * 1000, randomEntries(random, day + n * 1000));
    await mergeSoon(calls);
    records = await asLayoutWithoutBounds(records);
    calls = await openCallStore(records);
    expect(await records.transact(['memoryGroups'], 'readonly', (tx) => tx.getAllKeys('memoryGroups'))).not.toContainEqual([expect.anything(), expect.anything(), expect.anything()]);
    await expectFreshRanking(calls);
    expect(await records.transact(MEMORY_STORES, 'readonly', wrongBounds)).toEqual([]);

    await save(calls, day, randomEntries(random, day), day + 9_000_000);
    await deleteSession(calls, String(day + 65_000));
    await save(calls, day + 100_000, randomEntries(random, day + 100_000));
    await mergeSoon(calls);
    await expectFreshRanking(calls);
    expect(await indexContent(records)).toEqual(await indexContentAfterFreshBuild(calls));
  });
});

/** Counts, per key, the saved-call records read from the store until stopped (a `getAll` reads each it returns). */
function countRecordReads() {
  const counts = new Map<string, number>();
  const count = (key: string) => key.startsWith(CALL_KEY_PREFIX) && counts.set(key, (counts.get(key) ?? 0) + 1);
  const original = { get: IDBObjectStore.prototype.get, getAll: IDBObjectStore.prototype.getAll };
  const get = vi.spyOn(IDBObjectStore.prototype, 'get').mockImplementation(function (this: IDBObjectStore, query) {
    const request = original.get.call(this, query);
    if (this.name === 'records' && typeof query === 'string') request.addEventListener('success', () => request.result !== undefined && count(query));
    return request;
  });
  const getAll = vi.spyOn(IDBObjectStore.prototype, 'getAll').mockImplementation(function (this: IDBObjectStore, query, limit) {
    const request = original.getAll.call(this, query, limit);
    if (this.name === 'records') {
      request.addEventListener('success', () => {
        for (const text of request.result) {
          const id = typeof text === 'string' ? (JSON.parse(text) as { id?: unknown }).id : undefined;
          if (typeof id === 'string') count(CALL_KEY_PREFIX + id);
        }
      });
    }
    return request;
  });
  return {
    reads: () => counts,
    stop: () => {
      get.mockRestore();
      getAll.mockRestore();
    },
  };
}

/**
 * What the index holds, without the versions and group numbers a save or a merge picks: the
 * calls' counts and chunks, the totals, the term postings a search finds, and how many entries of
 * earlier saves or deleted calls the group rows still carry.
 */
async function indexContent(records: TestRecords) {
  return records.transact(MEMORY_STORES, 'readonly', async (tx) => {
    const terms = [...new Set((await tx.getAllKeys('memoryGroups')).map((key) => (key as [string, number])[0]))].sort();
    const postings = await termPostings(tx, terms);
    const found = [...postings.values()].reduce((sum, list) => sum + list.length, 0);
    const stored = (await tx.getAll('memoryGroups')).reduce((sum: number, row) => sum + (row as { ids: string[] }).ids.length, 0);
    return {
      calls: await tx.getAllKeys('memoryCalls'),
      counts: (await tx.getAll('memoryCalls')).map((row) => ({ ...(row as object), version: 0 })),
      chunks: [await tx.getAllKeys('memoryChunks'), await tx.getAll('memoryChunks')],
      totals: await tx.get('memoryTotals', 'totals'),
      located: await tx.getAllKeys('memoryCallTerms'),
      pending: await tx.getAllKeys('memorySegments'),
      dropped: await tx.getAllKeys('memoryDropped'),
      postings: terms.map((term) => [term, postings.get(term)!.map((entry) => `${entry.id} ${entry.bytes.join(',')}`).sort()]),
      staleEntries: stored - found,
      wrongBounds: await wrongBounds(tx),
    };
  });
}

/** Decodes varint pairs (count, length). */
function pairsOf(bytes: Uint8Array): Array<[number, number]> {
  const values: number[] = [];
  let value = 0;
  let scale = 1;
  for (const byte of bytes) {
    value += (byte & 0x7f) * scale;
    scale *= 0x80;
    if (byte < 0x80) {
      values.push(value);
      value = 0;
      scale = 1;
    }
  }
  return values.flatMap((count, i) => (i % 2 === 0 ? [[count, values[i + 1]!] as [number, number]] : []));
}

/**
 * The [term, group] pairs of the groups a search takes the bounds of (not the open group nor one
 * still to bound) whose bound row does not tell what the group's rows hold: the chunks of every
 * entry, and for each entry's chunk a pair of at least its count and at most its length.
 */
async function wrongBounds(tx: StoreTransaction): Promise<string[]> {
  const [keys, rows, boundKeys, bounds, unbounded] = await Promise.all([
    tx.getAllKeys('memoryGroups'),
    tx.getAll('memoryGroups'),
    tx.getAllKeys('memoryBounds'),
    tx.getAll('memoryBounds'),
    unboundedGroups(tx),
  ]);
  const held = new Map<string, CallPostings[]>();
  keys.forEach((key, i) => {
    const [term, group] = key as [string, number];
    if (unbounded.has(group)) return;
    const name = `${term} ${group}`;
    held.set(name, [...(held.get(name) ?? []), ...entriesOf(asGroupRow(rows[i]))]);
  });
  const bound = new Map(
    boundKeys.filter((key) => !unbounded.has((key as [string, number])[1])).map((key) => [(key as [string, number]).join(' '), asGroupBound(bounds[boundKeys.indexOf(key)])]),
  );
  const wrong = [...bound.keys()].filter((name) => !held.has(name));
  for (const [name, entries] of held) {
    const row = bound.get(name);
    const chunks = entries.reduce((sum, entry) => sum + postingCount(entry.bytes), 0);
    const peaks = row ? pairsOf(row.peaks) : [];
    const covered = entries.every((entry) => pairsOf(entry.peaks!).every(([count, length]) => peaks.some(([c, l]) => c >= count && l <= length)));
    if (row?.chunks !== chunks || !covered) wrong.push(name);
  }
  return wrong.sort();
}

/** What a build from nothing makes of the same history. */
async function indexContentAfterFreshBuild(calls: CallStore) {
  const fresh = freshRecords();
  await fresh.write([...(await calls.records.withPrefix(CALL_KEY_PREFIX)), [CALLS_INDEX_KEY, JSON.stringify(calls.history)]]);
  const rebuilt = callStoreOf(fresh, calls.history);
  await startIndexing(rebuilt).built;
  return indexContent(fresh);
}
