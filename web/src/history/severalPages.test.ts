// Two pages of the origin sharing one store (two connections to one database): what one page saves
// or deletes stays listed, found or gone for the other, whatever the other page last read.
import { beforeEach, describe, expect, it } from 'vitest';
import { freshRecords, sameDatabase, type TestRecords } from '../../testing/records';
import type { TranscriptEntry } from '../types';
import { openCallStore, saveSession, type CallStore } from './callStore';
import { startIndexing } from './memoryBuild';
import { searchMemory } from './memorySearch';

const day = Date.UTC(2026, 1, 10, 12);
const entry = (t: number, text: string): TranscriptEntry => ({ id: `${t}-a`, t, speaker: 'Them', text });

function save(calls: CallStore, id: number, text: string, endedAt = id + 1) {
  return saveSession(calls, { id: String(id), startedAt: id, endedAt, profileId: 'sales', entries: [entry(id, text)], summary: '', followUp: '' });
}

async function foundIds(calls: CallStore, query: string): Promise<string[]> {
  const answer = await searchMemory(calls, query, 10);
  expect(answer.incomplete).toBeNull();
  return answer.hits.map((hit) => hit.chunk.text);
}

let records: TestRecords;
beforeEach(() => {
  records = freshRecords();
});

describe('a build in one page', () => {
  it('keeps the rows of a call another page saved after this page read the history', async () => {
    await save(await openCallStore(records), day, 'Budget talk.');
    const first = await openCallStore(records);
    const second = await openCallStore(sameDatabase(records));
    await startIndexing(second).built;

    await save(second, day + 1000, 'Pricing is forty dollars.');
    await startIndexing(first).built;

    expect(await foundIds(second, 'pricing')).toEqual(['Them: Pricing is forty dollars.']);
  });
});
