// Puts the practice call's sample document into the knowledge base once, without touching the
// user's own documents.
//
//   if (addDemoDocOnce(storage)) setDocs(listDocs(storage));

import { KNOWLEDGE_KEY, addDoc, listDocs } from '../retrieval/knowledgeStore';
import { DEMO_DOC } from './practiceScript';

export const DEMO_DOC_UNREADABLE = 'the stored documents could not be read, so they were left as they are';

/** Whether every stored entry survives a read; a rewrite of the list would drop the others. */
function storedListIsWhole(storage: Storage): boolean {
  const raw = storage.getItem(KNOWLEDGE_KEY);
  if (raw === null) return true;
  try {
    const stored: unknown = JSON.parse(raw);
    return Array.isArray(stored) && stored.length === listDocs(storage).length;
  } catch {
    return false;
  }
}

/**
 * Adds the demo document unless one of that name is stored (whatever its text now says).
 * Returns whether it was added. Throws when the store is refused or cannot be read whole, leaving
 * the stored list as it was.
 */
export function addDemoDocOnce(storage: Storage): boolean {
  if (listDocs(storage).some((doc) => doc.name === DEMO_DOC.name)) return false;
  if (!storedListIsWhole(storage)) throw new Error(DEMO_DOC_UNREADABLE);
  addDoc(storage, DEMO_DOC.name, DEMO_DOC.text);
  return true;
}
