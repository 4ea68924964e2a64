// The memory search over saved calls: sources, chunks across entries, order of equal scores and
// calls whose record is gone.
import { describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../types';
import { MemoryStorage } from '../views/fakeAppServices';
import { memoryChunks, memorySource, searchMemory } from './memorySearch';
import { SESSION_KEY_PREFIX, saveSession } from './sessionStore';

const entry = (t: number, speaker: 'You' | 'Them', text: string): TranscriptEntry => ({ id: `${t}-a`, t, speaker, text });

function save(storage: Storage, id: number, entries: TranscriptEntry[]) {
  return saveSession(storage, { id: String(id), startedAt: id, endedAt: id + 1, profileId: 'sales', entries, summary: '', followUp: '' });
}

const day = Date.UTC(2026, 1, 10, 12);

describe('memory search', () => {
  it('names each chunk by the call title and its local date, and runs chunks across entries', () => {
    const storage = new MemoryStorage();
    save(storage, day, [entry(1, 'You', 'Hello there'), entry(2, 'Them', 'We need pricing.')]);
    const source = `Memory: Hello there (${new Date(day).toLocaleDateString()})`;
    expect(memoryChunks(storage)).toEqual([{ id: `${source}#0`, source, text: 'You: Hello there Them: We need pricing.' }]);
  });

  it('cuts long calls into chunks of at most 600 characters', () => {
    const storage = new MemoryStorage();
    const sentence = 'We talked about the rollout plan for the spring quarter again.';
    save(storage, day, Array.from({ length: 30 }, (_, i) => entry(i, 'Them', sentence)));
    const chunks = memoryChunks(storage);
    expect(chunks.length).toBeGreaterThan(2);
    expect(chunks.every((chunk) => chunk.text.length <= 600)).toBe(true);
  });

  it('ranks the matching call first and lists equal scores of the later-saved call first', () => {
    const storage = new MemoryStorage();
    save(storage, day, [entry(1, 'Them', 'Pricing is forty dollars.')]);
    save(storage, day + 1000, [entry(1, 'Them', 'Pricing is forty dollars.')]);
    save(storage, day + 2000, [entry(1, 'Them', 'The weather was nice.')]);
    const hits = searchMemory(storage, 'what about pricing?', 6);
    expect(hits.map((hit) => hit.chunk.source)).toEqual([
      memorySource({ id: '', startedAt: day + 1000, endedAt: 0, profileId: '', title: 'Pricing is forty dollars.' }),
      memorySource({ id: '', startedAt: day, endedAt: 0, profileId: '', title: 'Pricing is forty dollars.' }),
    ]);
    expect(searchMemory(storage, 'kangaroo')).toEqual([]);
  });

  it('finds nothing in a call whose record is missing or unreadable', () => {
    const storage = new MemoryStorage();
    save(storage, day, [entry(1, 'Them', 'Pricing is forty dollars.')]);
    storage.setItem(SESSION_KEY_PREFIX + day, '{not json');
    expect(searchMemory(storage, 'pricing')).toEqual([]);
  });
});
