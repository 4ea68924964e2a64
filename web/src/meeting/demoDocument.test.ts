// The demo document goes in once, and never at the cost of the user's stored documents.
import { describe, expect, it } from 'vitest';
import { KNOWLEDGE_KEY, addDoc, listDocs } from '../retrieval/knowledgeStore';
import { MemoryStorage } from '../views/fakeAppServices';
import { DEMO_DOC_UNREADABLE, addDemoDocOnce } from './demoDocument';
import { DEMO_DOC } from './practiceScript';

describe('adding the demo document', () => {
  it('adds it in front of the user documents the first time, and nothing the second time', () => {
    const storage = new MemoryStorage();
    addDoc(storage, 'Battlecard', 'Our edge: speed.', 1);
    expect(addDemoDocOnce(storage)).toBe(true);
    expect(addDemoDocOnce(storage)).toBe(false);
    expect(listDocs(storage).map(({ name, text }) => ({ name, text }))).toEqual([
      { name: DEMO_DOC.name, text: DEMO_DOC.text },
      { name: 'Battlecard', text: 'Our edge: speed.' },
    ]);
  });

  it('leaves a stored document of that name alone even when its text was changed', () => {
    const storage = new MemoryStorage();
    addDoc(storage, DEMO_DOC.name, 'Pro plan: $59 per seat.', 1);
    const before = storage.getItem(KNOWLEDGE_KEY);
    expect(addDemoDocOnce(storage)).toBe(false);
    expect(storage.getItem(KNOWLEDGE_KEY)).toBe(before);
  });

  it.each([
    ['not JSON', '{"oops'],
    ['not a list', '{"name":"Notes"}'],
    ['a list with a damaged entry', JSON.stringify([{ id: '1-a', name: 'Notes', text: 'x', addedAt: 1 }, { name: 'Half' }])],
  ])('refuses to rewrite a stored value that is %s', (_what, raw) => {
    const storage = new MemoryStorage();
    storage.setItem(KNOWLEDGE_KEY, raw);
    expect(() => addDemoDocOnce(storage)).toThrow(DEMO_DOC_UNREADABLE);
    expect(storage.getItem(KNOWLEDGE_KEY)).toBe(raw);
  });

  it('passes on a refused write and keeps the stored list', () => {
    const storage = new MemoryStorage();
    addDoc(storage, 'Battlecard', 'Our edge: speed.', 1);
    const before = storage.getItem(KNOWLEDGE_KEY);
    storage.refuseWrites = Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' });
    expect(() => addDemoDocOnce(storage)).toThrow('The quota has been exceeded.');
    expect(storage.getItem(KNOWLEDGE_KEY)).toBe(before);
  });
});
