// Moving the saved calls and documents that earlier versions kept in page storage into the record
// store: every call arrives once, a failed copy leaves page storage as it was and is retried.
import { beforeEach, describe, expect, it } from 'vitest';
import { captureConsole } from '../../testing/consoleCapture';
import { createMemoryStorage, type MemoryStorage } from '../../testing/memoryStorage';
import { freshRecords, type TestRecords } from '../../testing/records';
import { listDocs, openKnowledgeStore } from '../retrieval/knowledgeStore';
import type { SavedCall } from '../types';
import { moveFromPageStorage } from './pageStorageMove';
import { listSessions, loadSession, openCallStore, saveSession } from './callStore';
import { CALLS_INDEX_KEY, KNOWLEDGE_KEY } from '../lib/storageKeys';

function savedCall(startedAt: number, endedAt: number, text: string): SavedCall {
  return {
    id: String(startedAt),
    startedAt,
    endedAt,
    profileId: 'sales',
    entries: [{ id: `${startedAt}-x`, t: startedAt + 1, speaker: 'Them', text }],
    summary: '## Recap',
    followUp: '',
    title: text,
  };
}

const CALLS = [savedCall(3000, 9000, 'Newest save'), savedCall(1000, 5000, 'Roadmap review'), savedCall(2000, 4000, 'Pricing…')];
const DOCS = '[{"id":"7-ab","name":"Pricing","text":"Pro is 59.","addedAt":7}]';

/** Page storage as the earlier version wrote it: records, the index, documents and preferences. */
function earlierPageStorage(index: string = JSON.stringify(CALLS.map(({ id, startedAt, endedAt, profileId, title }) => ({ id, startedAt, endedAt, profileId, title })))): MemoryStorage {
  const storage = createMemoryStorage({ 'Quillory.profile': 'board', [KNOWLEDGE_KEY]: DOCS, [CALLS_INDEX_KEY]: index });
  for (const call of CALLS) storage.setItem(`Quillory.session.${call.id}`, JSON.stringify(call));
  return storage;
}

let records: TestRecords;
beforeEach(() => {
  records = freshRecords();
});

async function listedIds(): Promise<string[]> {
  return listSessions(await openCallStore(records)).map((row) => row.id);
}

describe('the move out of page storage', () => {
  it.each([
    ['a readable index', undefined],
    ['a damaged index', '[{"id":"3000","start'],
    ['no index', null],
  ])('brings every call, with %s, in the order of the latest save, then removes the old keys', async (_case, index) => {
    const storage = earlierPageStorage(index ?? undefined);
    if (index === null) storage.removeItem(CALLS_INDEX_KEY);
    const copies = Object.fromEntries(CALLS.map((call) => [call.id, storage.getItem(`Quillory.session.${call.id}`)]));

    await moveFromPageStorage(storage, records);

    expect(await listedIds()).toEqual(['3000', '1000', '2000']);
    for (const call of CALLS) expect(await records.get(`Quillory.session.${call.id}`)).toBe(copies[call.id]);
    expect(await loadSession(await openCallStore(records), '2000')).toEqual(CALLS[2]);
    expect(listDocs(await openKnowledgeStore(records)).map((doc) => doc.name)).toEqual(['Pricing']);
    expect(storage.snapshot()).toEqual({ 'Quillory.profile': 'board' });
  });

  it('keeps the index text exactly as it was stored', async () => {
    const storage = earlierPageStorage();
    const index = storage.getItem(CALLS_INDEX_KEY);
    await moveFromPageStorage(storage, records);
    expect(await records.get(CALLS_INDEX_KEY)).toBe(index);
    expect(await records.get(KNOWLEDGE_KEY)).toBe(DOCS);
  });

  it('leaves page storage as it was when the copy is refused, and completes at the next start', async () => {
    const storage = earlierPageStorage();
    const before = storage.snapshot();
    records.refuseWrites();
    const logged = captureConsole();

    await expect(moveFromPageStorage(storage, records)).rejects.toThrow(/quota/);
    expect(storage.snapshot()).toEqual(before);
    expect(await listedIds()).toEqual([]);
    expect(logged.lines()).toEqual([expect.stringMatching(/^The history list is moved into rows at the next change: .*quota/)]);

    // Meanwhile the user saves a call into the new store.
    records.acceptWrites();
    await saveSession(await openCallStore(records), savedCall(8000, 10_000, 'Saved while the move waited'));

    await moveFromPageStorage(storage, records);
    expect(await listedIds()).toEqual(['8000', '3000', '1000', '2000']);
    expect(storage.snapshot()).toEqual({ 'Quillory.profile': 'board' });
  });

  it('adds nothing twice when the old keys survived a finished copy', async () => {
    const storage = earlierPageStorage();
    const leftOver = storage.snapshot();
    await moveFromPageStorage(storage, records);
    for (const [key, value] of Object.entries(leftOver)) storage.setItem(key, value);

    await moveFromPageStorage(storage, records);
    expect(await listedIds()).toEqual(['3000', '1000', '2000']);
    expect(listDocs(await openKnowledgeStore(records))).toHaveLength(1);
  });

  it('does nothing when page storage holds no calls or documents', async () => {
    const storage = createMemoryStorage({ 'Quillory.profile': 'board' });
    expect(await moveFromPageStorage(storage, records)).toBe(0);
    expect(await records.get(CALLS_INDEX_KEY)).toBeNull();
  });
});
