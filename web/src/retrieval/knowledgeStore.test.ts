// Tests of the knowledge documents in page storage and the search over them.
import { beforeEach, describe, expect, it } from 'vitest';
import { createMemoryStorage, type MemoryStorage } from '../../testing/memoryStorage';
import { addDoc, docChunks, KNOWLEDGE_KEY, listDocs, removeDoc, searchDocs, toGrounding } from './knowledgeStore';


let storage: MemoryStorage;
beforeEach(() => {
  storage = createMemoryStorage();
});

describe('the knowledge store', () => {
  it('stores documents newest first as compact JSON in a fixed member order', () => {
    addDoc(storage, '  Pricing ', '  Enterprise costs 40 per seat.  ', 1000, () => 0.123456789);
    addDoc(storage, '', 'Second', 2000, () => 0.5);
    expect(storage.getItem(KNOWLEDGE_KEY)).toBe(
      '[{"id":"2000-i","name":"Untitled","text":"Second","addedAt":2000},' +
        `{"id":"1000-${(0.123456789).toString(36).slice(2, 7)}","name":"Pricing","text":"Enterprise costs 40 per seat.","addedAt":1000}]`,
    );
    expect(listDocs(storage).map((d) => d.name)).toEqual(['Untitled', 'Pricing']);
  });

  it('makes ids of the time and up to five base-36 digits', () => {
    expect(addDoc(storage, 'A', 'x', 42).id).toMatch(/^42-[0-9a-z]{0,5}$/);
  });

  it.each([
    ['nothing stored', null],
    ['text that is not JSON', '{oops'],
    ['JSON that is not a list', '{"id":"1"}'],
  ])('reads %s as no documents, and the next add replaces it', (_name, raw) => {
    if (raw !== null) storage.setItem(KNOWLEDGE_KEY, raw);
    expect(listDocs(storage)).toEqual([]);
    addDoc(storage, 'Only', 'text', 5);
    expect(listDocs(storage).map((d) => d.name)).toEqual(['Only']);
  });

  it('keeps the readable documents of a partly damaged list', () => {
    storage.setItem(KNOWLEDGE_KEY, '[{"id":"1-a","name":"Good","text":"t","addedAt":1},{"name":7},null]');
    expect(listDocs(storage).map((d) => d.name)).toEqual(['Good']);
  });

  it('fails with the storage error on a refused write and leaves the stored list as it was', () => {
    addDoc(storage, 'Kept', 'text', 1);
    const before = storage.getItem(KNOWLEDGE_KEY);
    storage.refuseWrites();
    expect(() => addDoc(storage, 'Lost?', 'big text', 2)).toThrow(/quota/);
    expect(storage.getItem(KNOWLEDGE_KEY)).toBe(before);
  });

  it('accepts an empty text and a repeated name, and removes by id', () => {
    const first = addDoc(storage, 'Same', '', 1, () => 0.1);
    const second = addDoc(storage, 'Same', 'b', 2, () => 0.2);
    removeDoc(storage, first.id);
    expect(listDocs(storage)).toEqual([second]);
  });
});

describe('searchDocs', () => {
  it('finds nothing without documents', () => {
    expect(searchDocs(storage, 'pricing')).toEqual([]);
  });

  it('chunks each document under its name, documents newest first', () => {
    addDoc(storage, 'Old', 'First fact. Second fact.', 1);
    addDoc(storage, 'Empty', '   ', 2);
    addDoc(storage, 'New', 'Newest fact.', 3);
    expect(docChunks(storage).map((c) => c.id)).toEqual(['New#0', 'Old#0']);
  });

  it('puts the newer document first when scores tie, and hands back grounding items', () => {
    addDoc(storage, 'Older sheet', 'The enterprise plan costs 40 dollars.', 1);
    addDoc(storage, 'Newer sheet', 'The enterprise plan costs 40 dollars.', 2);
    addDoc(storage, 'Support', 'Support answers within a day.', 3);
    const ranked = searchDocs(storage, 'How much is the enterprise plan?', 3);
    expect(toGrounding(ranked)).toEqual([
      { source: 'Newer sheet', text: 'The enterprise plan costs 40 dollars.' },
      { source: 'Older sheet', text: 'The enterprise plan costs 40 dollars.' },
    ]);
  });
});
