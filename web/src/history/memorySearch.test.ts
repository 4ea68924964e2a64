// The memory search over saved calls: sources, chunks across entries, order of equal scores, calls
// whose record is gone, and the standing index ranking exactly as a fresh scan does.
import { beforeEach, describe, expect, it } from 'vitest';
import { freshRecords, type TestRecords } from '../../testing/records';
import { rankChunks } from '../retrieval/bm25';
import type { TranscriptEntry } from '../types';
import { memoryChunks, memorySource, searchMemory } from './memorySearch';
import { deleteSession, openCallStore, saveSession, type CallStore } from './callStore';
import { CALL_KEY_PREFIX } from '../lib/storageKeys';

const entry = (t: number, speaker: 'You' | 'Them', text: string): TranscriptEntry => ({ id: `${t}-a`, t, speaker, text });

function save(calls: CallStore, id: number, entries: TranscriptEntry[], endedAt = id + 1) {
  return saveSession(calls, { id: String(id), startedAt: id, endedAt, profileId: 'sales', entries, summary: '', followUp: '' });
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
    expect(await searchMemory(calls, 'pricing')).toEqual([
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
    const hits = await searchMemory(calls, 'what about pricing?', 6);
    expect(hits.map((hit) => hit.chunk.source)).toEqual([
      memorySource({ id: '', startedAt: day + 1000, endedAt: 0, profileId: '', title: 'Pricing is forty dollars.' }),
      memorySource({ id: '', startedAt: day, endedAt: 0, profileId: '', title: 'Pricing is forty dollars.' }),
    ]);
    expect(await searchMemory(calls, 'kangaroo')).toEqual([]);
  });

  it('finds nothing in a call whose record is unreadable when the history opens', async () => {
    await save(calls, day, [entry(1, 'Them', 'Pricing is forty dollars.')]);
    await records.write([[CALL_KEY_PREFIX + day, '{not json']]);
    expect(await searchMemory(await openCallStore(records), 'pricing')).toEqual([]);
  });

  it('ranks as a fresh scan of every call does, through saves, a second save and deletes', async () => {
    const words = ['pricing', 'seats', 'renewal', 'security', 'roadmap', 'budget', 'contract', 'launch', 'the', 'team'];
    const sentence = (seed: number, length: number) =>
      `${Array.from({ length }, (_, i) => words[(seed * 7 + i * 3 + (i * i) % 5) % words.length]).join(' ')}.`;
    const entriesOf = (seed: number) => Array.from({ length: 40 }, (_, i) => entry(i, i % 2 ? 'You' : 'Them', sentence(seed + i, 4 + ((seed + i) % 9))));
    for (let n = 0; n < 8; n += 1) await save(calls, day + n * 1000, entriesOf(n));
    await save(calls, day + 3000, entriesOf(42), day + 99_000);
    await deleteSession(calls, String(day + 5000));

    const queries = ['pricing', 'renewal budget', 'security security roadmap', 'team launch contract seats', 'kangaroo'];
    for (const search of [calls, await openCallStore(records)]) {
      const chunks = await memoryChunks(search);
      for (const query of queries) expect(await searchMemory(search, query, 6)).toEqual(rankChunks(query, chunks, 6));
    }
  });
});
