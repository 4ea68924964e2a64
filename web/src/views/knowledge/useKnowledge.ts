// The knowledge panel's state: whether it shows, the documents as last read from the store, and the
// two fields of the document being added.
//
//   const knowledge = useKnowledge(services.knowledge);
//   <button onClick={knowledge.toggleKnowledge}>📚</button>

import { useCallback, useState } from 'react';
import { listDocs, type KnowledgeStore } from '../../retrieval/knowledgeStore';
import type { KnowledgeDoc } from '../../types';

export function useKnowledge(store: KnowledgeStore) {
  const [knowledgeOpen, setKnowledgeOpen] = useState(false);
  const [docs, setDocs] = useState<KnowledgeDoc[]>(() => listDocs(store));
  const [newDocName, setNewDocName] = useState('');
  const [newDocText, setNewDocText] = useState('');

  /** Reads the documents again, so the panel opens on what the store holds now. */
  const toggleKnowledge = useCallback(() => {
    setDocs(listDocs(store));
    setKnowledgeOpen((open) => !open);
  }, [store]);

  return { knowledgeOpen, docs, setDocs, newDocName, setNewDocName, newDocText, setNewDocText, toggleKnowledge };
}
