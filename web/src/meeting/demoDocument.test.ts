// The demo document goes in once, and never at the cost of the user's stored documents.
import { describe, expect, it } from 'vitest';
import { freshRecords } from '../../testing/records';
import { addDoc, listDocs, openKnowledgeStore } from '../retrieval/knowledgeStore';
import { DEMO_DOC_UNREADABLE, addDemoDocOnce } from './demoDocument';
import { DEMO_DOC } from './practiceScript';
import { KNOWLEDGE_KEY } from '../lib/storageKeys';

async function storeWith(text: string | null) {
  const records = freshRecords();
  if (text !== null) await records.write([[KNOWLEDGE_KEY, text]]);
  return { records, knowledge: await openKnowledgeStore(records) };
}

describe('adding the demo document', () => {
  it('adds it in front of the user documents the first time, and nothing the second time', async () => {
    const { knowledge } = await storeWith(null);
    await addDoc(knowledge, 'Battlecard', 'Our edge: speed.', 1);
    expect(await addDemoDocOnce(knowledge)).toBe(true);
    expect(await addDemoDocOnce(knowledge)).toBe(false);
    expect(listDocs(knowledge).map(({ name, text }) => ({ name, text }))).toEqual([
      { name: DEMO_DOC.name, text: DEMO_DOC.text },
      { name: 'Battlecard', text: 'Our edge: speed.' },
    ]);
  });

  it('leaves a stored document of that name alone even when its text was changed', async () => {
    const { records, knowledge } = await storeWith(null);
    await addDoc(knowledge, DEMO_DOC.name, 'Pro plan: $59 per seat.', 1);
    const before = await records.get(KNOWLEDGE_KEY);
    expect(await addDemoDocOnce(knowledge)).toBe(false);
    expect(await records.get(KNOWLEDGE_KEY)).toBe(before);
  });

  it.each([
    ['not JSON', '{"oops'],
    ['not a list', '{"name":"Notes"}'],
    ['a list with a damaged entry', JSON.stringify([{ id: '1-a', name: 'Notes', text: 'x', addedAt: 1 }, { name: 'Half' }])],
  ])('refuses to rewrite a stored value that is %s', async (_what, raw) => {
    const { records, knowledge } = await storeWith(raw);
    await expect(addDemoDocOnce(knowledge)).rejects.toThrow(DEMO_DOC_UNREADABLE);
    expect(await records.get(KNOWLEDGE_KEY)).toBe(raw);
  });

  it('passes on a refused write and keeps the stored list', async () => {
    const { records, knowledge } = await storeWith(null);
    await addDoc(knowledge, 'Battlecard', 'Our edge: speed.', 1);
    const before = await records.get(KNOWLEDGE_KEY);
    records.refuseWrites();
    await expect(addDemoDocOnce(knowledge)).rejects.toThrow(/quota/);
    expect(await records.get(KNOWLEDGE_KEY)).toBe(before);
  });
});
