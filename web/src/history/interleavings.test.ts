// Two pages of the origin on one store through interleavings of save, second save, delete, build,
// merge, search and saves enough to close the group of calls merges take in: after each, every listed call is found by its words, no deleted call comes
// back, no hit lacks its text, and the ranking equals a fresh ranking of the stored records.
import { describe, expect, it } from 'vitest';
import { freshRecords, sameDatabase, type TestRecords } from '../../testing/records';
import { rankChunks } from '../retrieval/bm25';
import type { TranscriptEntry } from '../types';
import { CALL_KEY_PREFIX } from '../lib/storageKeys';
import { repeatedEntries, scatteredTerms } from '../../testing/memoryLayout';
import { deleteSession, listSessions, openCallStore, refreshSessions, saveSession, type CallStore } from './callStore';
import { startIndexing } from './memoryBuild';
import { mergeSoon } from './memoryMerge';
import { memoryChunks, searchMemory } from './memorySearch';

type Page = 'A' | 'B';
type Action =
  | { do: 'save' | 'save again' | 'delete'; page: Page; call: number }
  | { do: 'build' | 'merge'; page: Page }
  /** Saves 64 new calls one after another, which closes the group the first calls were merged into. */
  | { do: 'close the group'; page: Page }
  | { do: 'search'; page: Page; query: string }
  /** A search with `meanwhile` done after its postings were read, before it reads anything more. */
  | { do: 'search, meanwhile'; page: Page; query: string; meanwhile: Action };

const day = Date.UTC(2026, 1, 10, 12);
const FILLER = ['seats', 'renewal', 'security', 'roadmap', 'budget', 'contract', 'launch', 'the', 'team'];
// "pricing" is in nearly every chunk: a df counted over calls the totals no longer hold turns its idf negative.
const QUERIES = ['pricing', 'renewal budget', 'security security roadmap', 'the', 'team launch contract seats'];

/** A call's lines: its own word ("word3"), "pricing" and filler, different at each save. */
function entries(call: number, save: number): TranscriptEntry[] {
  return Array.from({ length: 3 + ((call + save) % 4) }, (_, i) => {
    const filler = Array.from({ length: 12 }, (_, w) => FILLER[(call * 7 + save * 5 + i * 3 + w) % FILLER.length]);
    return { id: `${i}-a`, t: day + i, speaker: i % 2 ? 'You' : 'Them', text: `word${call} pricing ${filler.join(' ')}.` };
  });
}

// Each step's actions run at once, each on its page.
const INTERLEAVINGS: Array<[string, Action[][]]> = [
  ['B saves while A builds with the list it read before', [[{ do: 'build', page: 'A' }, { do: 'save', page: 'B', call: 9 }]]],
  ['B deletes while A builds', [[{ do: 'build', page: 'A' }, { do: 'delete', page: 'B', call: 1 }]]],
  ['B deletes while A searches', [[{ do: 'search', page: 'A', query: 'pricing' }, { do: 'delete', page: 'B', call: 2 }]]],
  ['B saves again while A searches', [[{ do: 'search', page: 'A', query: 'word2 pricing' }, { do: 'save again', page: 'B', call: 2 }]]],
  ['A deletes while it searches', [[{ do: 'search', page: 'A', query: 'word3 pricing' }, { do: 'delete', page: 'A', call: 3 }]]],
  ['A deletes while B merges', [[{ do: 'delete', page: 'A', call: 1 }, { do: 'merge', page: 'B' }]]],
  ['both pages save the same call again', [[{ do: 'save again', page: 'A', call: 2 }, { do: 'save again', page: 'B', call: 2 }]]],
  ['A saves again a call B deletes', [[{ do: 'save again', page: 'A', call: 3 }, { do: 'delete', page: 'B', call: 3 }]]],
  ['B deletes between the reads of A\'s search', [[{ do: 'search, meanwhile', page: 'A', query: 'pricing', meanwhile: { do: 'delete', page: 'B', call: 1 } }]]],
  ['A deletes between the reads of its own search', [[{ do: 'search, meanwhile', page: 'A', query: 'word0', meanwhile: { do: 'delete', page: 'A', call: 0 } }]]],
  ['B saves again between the reads of A\'s search', [[{ do: 'search, meanwhile', page: 'A', query: 'word1 pricing', meanwhile: { do: 'save again', page: 'B', call: 1 } }]]],
  [
    'B deletes, A searches with its old list, then merges while B saves again',
    [
      [{ do: 'delete', page: 'B', call: 0 }],
      [{ do: 'search', page: 'A', query: 'pricing' }],
      [{ do: 'merge', page: 'A' }, { do: 'save again', page: 'B', call: 1 }],
      [{ do: 'build', page: 'B' }, { do: 'save', page: 'A', call: 8 }, { do: 'search', page: 'B', query: 'word8' }],
    ],
  ],
  [
    'A closes the group while B saves again a call of it, then B deletes one while A merges',
    [
      [{ do: 'close the group', page: 'A' }, { do: 'save again', page: 'B', call: 2 }],
      [{ do: 'delete', page: 'B', call: 1 }, { do: 'merge', page: 'A' }],
    ],
  ],
  ['B closes the group while A saves, merges and searches', [[{ do: 'close the group', page: 'B' }, { do: 'save', page: 'A', call: 8 }, { do: 'merge', page: 'A' }, { do: 'search', page: 'A', query: 'pricing' }]]],
];

interface World {
  records: TestRecords;
  connections: Record<Page, TestRecords>;
  pages: Record<Page, CallStore>;
  saves: Map<number, number>;
  /** Calls whose delete was the last change to them. */
  gone: Set<number>;
}

async function act(world: World, action: Action): Promise<void> {
  const page = world.pages[action.page];
  switch (action.do) {
    case 'save':
    case 'save again': {
      const save = (world.saves.get(action.call) ?? -1) + 1;
      world.saves.set(action.call, save);
      const id = day + action.call;
      await saveSession(page, { id: String(id), startedAt: id, endedAt: id + save, profileId: 'sales', entries: entries(action.call, save), summary: '', followUp: '' });
      return;
    }
    case 'delete':
      return deleteSession(page, String(day + action.call));
    case 'build':
      page.indexing = null;
      return startIndexing(page).built;
    case 'merge':
      return mergeSoon(page);
    case 'close the group':
      for (let call = 100; call < 164; call += 1) await act(world, { do: 'save', page: action.page, call });
      return mergeSoon(page);
    case 'search, meanwhile':
      world.connections[action.page].afterTransaction('memoryGroups', () => act(world, action.meanwhile));
      return act(world, { do: 'search', page: action.page, query: action.query });
    case 'search': {
      const answer = await searchMemory(page, action.query, 10);
      for (const hit of answer.hits) expect(hit.chunk.text).not.toBe('');
    }
  }
}

/** The store's own answer: a page opened now, its list, and a fresh ranking of the stored records. */
async function expectAgreement(world: World): Promise<void> {
  const fresh = await openCallStore(sameDatabase(world.records));
  const recorded = (await world.records.withPrefix(CALL_KEY_PREFIX)).map(([key]) => key.slice(CALL_KEY_PREFIX.length)).sort();
  expect(listSessions(fresh).map((row) => row.id).sort()).toEqual(recorded);
  const chunks = await memoryChunks(fresh);
  for (const page of [fresh, world.pages.A, world.pages.B]) {
    await refreshSessions(page);
    expect(listSessions(page)).toEqual(listSessions(fresh));
    for (const row of listSessions(page)) {
      const hits = (await searchMemory(page, `word${Number(row.id) - day}`, 50)).hits;
      expect(hits.length).toBeGreaterThan(0);
      expect(hits.every((hit) => hit.chunk.source.includes(row.title))).toBe(true);
    }
    for (const call of world.gone) expect((await searchMemory(page, `word${call}`, 50)).hits).toEqual([]);
    for (const query of QUERIES) {
      const answer = await searchMemory(page, query, 6);
      expect(answer.incomplete).toBeNull();
      expect(answer.hits).toEqual(rankChunks(query, chunks, 6));
      for (const hit of answer.hits) expect(hit.chunk.text).not.toBe('');
    }
  }
}

describe('two pages on one store', () => {
  it.each(INTERLEAVINGS)('agree with the store: %s', async (_case, steps) => {
    const records = freshRecords();
    const connections = { A: records, B: sameDatabase(records) };
    const pages = { A: await openCallStore(connections.A), B: await openCallStore(connections.B) };
    const world: World = { records, connections, pages, saves: new Map(), gone: new Set() };
    for (const call of [0, 1, 2, 3]) await act(world, { do: 'save', page: 'A', call });
    await Promise.all([startIndexing(pages.A).built, startIndexing(pages.B).built]);
    await mergeSoon(pages.A);

    for (const step of steps) {
      await Promise.all(step.map((action) => act(world, action)));
      const changes = step.map((action) => (action.do === 'search, meanwhile' ? action.meanwhile : action));
      for (const action of changes) {
        if (!('call' in action)) continue;
        const deleted = changes.some((other) => other.do === 'delete' && 'call' in other && other.call === action.call);
        const saved = changes.some((other) => other.do !== 'delete' && 'call' in other && other.call === action.call);
        if (deleted && !saved) world.gone.add(action.call);
        else world.gone.delete(action.call);
      }
      await expectAgreement(world);
    }
    await Promise.all([mergeSoon(world.pages.A), mergeSoon(world.pages.B)]);
    await expectAgreement(world);
    expect(await scatteredTerms(records)).toEqual([]);
    expect(await repeatedEntries(records)).toEqual([]);
  });
});
