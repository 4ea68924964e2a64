// Tests of the knowledge documents in the record store and the search over them.
import { beforeEach, describe, expect, it } from 'vitest';
import { freshRecords, type TestRecords } from '../../testing/records';
import {
  addDoc,
  docChunks,
  listDocs,
  openKnowledgeStore,
  removeDoc,
  searchDocs,
  toGrounding,
  type KnowledgeStore,
} from './knowledgeStore';
import { KNOWLEDGE_KEY } from '../lib/storageKeys';

let records: TestRecords;
let storage: KnowledgeStore;
beforeEach(async () => {
  records = freshRecords();
  storage = await openKnowledgeStore(records);
});

describe('the knowledge store', () => {
  it('stores documents newest first as compact JSON in a fixed member order', async () => {
    await addDoc(storage, '  Pricing ', '  Enterprise costs 40 per seat.  ', 1000, () => 0.123456789);
    await addDoc(storage, '', 'Second', 2000, () => 0.5);
    expect(await records.get(KNOWLEDGE_KEY)).toBe(
      '[{"id":"2000-i","name":"Untitled","text":"Second","addedAt":2000},' +
        `{"id":"1000-${(0.123456789).toString(36).slice(2, 7)}","name":"Pricing","text":"Enterprise costs 40 per seat.","addedAt":1000}]`,
    );
    expect(listDocs(storage).map((d) => d.name)).toEqual(['Untitled', 'Pricing']);
    expect(listDocs(await openKnowledgeStore(records))).toEqual(listDocs(storage));
  });

  it('makes ids of the time and up to five base-36 digits', async () => {
    expect((await addDoc(storage, 'A', 'x', 42)).id).toMatch(/^42-[0-9a-z]{0,5}$/);
  });

  it('reads nothing stored as no documents, and the first add writes the list alone', async () => {
    await addDoc(storage, 'Only', 'text', 5);
    expect(listDocs(storage).map((d) => d.name)).toEqual(['Only']);
    expect(await records.withPrefix('Quillory.kb.')).toEqual([[KNOWLEDGE_KEY, await records.get(KNOWLEDGE_KEY)]]);
  });

  const GOOD = '{"id":"1-a","name":"Good {\\"}","text":"t","addedAt":1}';
  const SECOND = '{"id":"2-b","name":"Second","text":"u","addedAt":2}';
  it.each([
    ['text that is not JSON', '{oops', []],
    ['JSON that is not a list', '{"id":"1"}', []],
    ['a list cut short inside a document', `[${GOOD},${SECOND},{"id":"3-c","name":"Cu`, ['Good {"}', 'Second']],
    ['a list cut short after a document', `[${GOOD},`, ['Good {"}']],
    ['a list with entries that are not documents', `[${GOOD},{"name":7},null]`, ['Good {"}']],
  ])('reads %s as the documents still readable, and keeps it aside at the next write', async (_name, raw, names) => {
    await records.write([[KNOWLEDGE_KEY, raw]]);
    storage = await openKnowledgeStore(records);
    expect(listDocs(storage).map((d) => d.name)).toEqual(names);
    expect(storage.whole).toBe(false);

    await addDoc(storage, 'New', 'text', 5);
    expect(listDocs(storage).map((d) => d.name)).toEqual(['New', ...names]);
    expect(await records.get('Quillory.kb.docs.damaged.5')).toBe(raw);
    expect(storage.keptAside).toBe('Quillory.kb.docs.damaged.5');
    await removeDoc(storage, 'none', 6);
    expect(await records.get('Quillory.kb.docs.damaged.6')).toBeNull();
    expect(storage.keptAside).toBe('Quillory.kb.docs.damaged.5');
  });

  it('keeps the readable documents of a partly damaged list', async () => {
    await records.write([[KNOWLEDGE_KEY, '[{"id":"1-a","name":"Good","text":"t","addedAt":1},{"name":7},null]']]);
    storage = await openKnowledgeStore(records);
    expect(listDocs(storage).map((d) => d.name)).toEqual(['Good']);
    expect(storage.whole).toBe(false);
  });

  it('fails with the storage error on a refused write and leaves the stored list as it was', async () => {
    await addDoc(storage, 'Kept', 'text', 1);
    const before = await records.get(KNOWLEDGE_KEY);
    records.refuseWrites();
    await expect(addDoc(storage, 'Lost?', 'big text', 2)).rejects.toThrow(/quota/);
    await expect(removeDoc(storage, listDocs(storage)[0]!.id)).rejects.toThrow(/quota/);
    expect(await records.get(KNOWLEDGE_KEY)).toBe(before);
    expect(listDocs(storage).map((d) => d.name)).toEqual(['Kept']);
  });

  it('accepts an empty text and a repeated name, and removes by id', async () => {
    const first = await addDoc(storage, 'Same', '', 1, () => 0.1);
    const second = await addDoc(storage, 'Same', 'b', 2, () => 0.2);
    await removeDoc(storage, first.id);
    expect(listDocs(storage)).toEqual([second]);
  });
});

describe('searchDocs', () => {
  it('finds nothing without documents', () => {
    expect(searchDocs(storage, 'pricing')).toEqual([]);
  });

  it('chunks each document under its name, documents newest first', async () => {
    await addDoc(storage, 'Old', 'First fact. Second fact.', 1);
    await addDoc(storage, 'Empty', '   ', 2);
    await addDoc(storage, 'New', 'Newest fact.', 3);
    expect(docChunks(storage).map((c) => c.id)).toEqual(['New#0', 'Old#0']);
  });

  it('puts the newer document first when scores tie, and hands back grounding items', async () => {
    await addDoc(storage, 'Older sheet', 'The enterprise plan costs 40 dollars.', 1);
    await addDoc(storage, 'Newer sheet', 'The enterprise plan costs 40 dollars.', 2);
    await addDoc(storage, 'Support', 'Support answers within a day.', 3);
    const ranked = searchDocs(storage, 'How much is the enterprise plan?', 3);
    expect(toGrounding(ranked)).toEqual([
      { source: 'Newer sheet', text: 'The enterprise plan costs 40 dollars.' },
      { source: 'Older sheet', text: 'The enterprise plan costs 40 dollars.' },
    ]);
  });
});
