// Puts the practice call's sample document into the knowledge base once, without touching the
// user's own documents.
//
//   if (await addDemoDocOnce(knowledge)) setDocs(listDocs(knowledge));

import { addDoc, listDocs, type KnowledgeStore } from '../retrieval/knowledgeStore';
import { DEMO_DOC } from './practiceScript';

export const DEMO_DOC_UNREADABLE = 'the stored documents could not be read, so they were left as they are';

/**
 * Adds the demo document unless one of that name is stored (whatever its text now says).
 * Resolves to whether it was added. Rejects when the store is refused or cannot be read whole,
 * since a rewrite of the list would drop the entries that could not be read.
 */
export async function addDemoDocOnce(knowledge: KnowledgeStore): Promise<boolean> {
  if (listDocs(knowledge).some((doc) => doc.name === DEMO_DOC.name)) return false;
  if (!knowledge.whole) throw new Error(DEMO_DOC_UNREADABLE);
  await addDoc(knowledge, DEMO_DOC.name, DEMO_DOC.text);
  return true;
}
