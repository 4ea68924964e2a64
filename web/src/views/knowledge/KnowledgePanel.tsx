// The knowledge panel of the main window: paste or upload documents, see them, remove them.
//
// The list and the two fields belong to MainApp; the panel only keeps the text of its last failure,
// so that a refused save or an unreadable file is said instead of silently doing nothing.

import { useState, type ChangeEvent } from 'react';
import type { KnowledgeDoc } from '../../types';
import { isQuotaError } from '../../lib/storage';
import { errorMessage, platformText } from '../../lib/errorMessage';
import { addDoc, listDocs, removeDoc, type KnowledgeStore } from '../../retrieval/knowledgeStore';
import { readTextFile } from './readTextFile';

export interface KnowledgePanelProps {
  knowledge: KnowledgeStore;
  docs: KnowledgeDoc[];
  newDocName: string;
  newDocText: string;
  setDocs: (docs: KnowledgeDoc[]) => void;
  setNewDocName: (name: string) => void;
  setNewDocText: (text: string) => void;
}

/** What the panel says of a stored list that could not be read whole, or of where it was kept. */
export function damageNotice(knowledge: KnowledgeStore): string {
  if (!knowledge.whole) {
    return (
      'The stored document list is damaged: only the documents listed here could be read. ' +
      'It is kept under a key of its own before the list is next changed.'
    );
  }
  if (knowledge.keptAside !== null) return `The damaged document list was kept as ${knowledge.keptAside}.`;
  return '';
}

function saveFailure(error: unknown): string {
  if (!isQuotaError(error)) return `The document was not added: ${errorMessage(error)}`;
  const text = platformText(error).trim();
  return text === '' ? 'Storage is full, so the document was not added.' : `Storage is full, so the document was not added (${text}).`;
}

export function KnowledgePanel(props: KnowledgePanelProps) {
  const { knowledge, docs, newDocName, newDocText, setDocs, setNewDocName, setNewDocText } = props;
  const [failure, setFailure] = useState('');
  const damage = damageNotice(knowledge);

  const store = async (name: string, text: string): Promise<boolean> => {
    try {
      await addDoc(knowledge, name, text);
    } catch (error) {
      setFailure(saveFailure(error));
      return false;
    }
    setFailure('');
    setDocs(listDocs(knowledge));
    return true;
  };

  const addPasted = async () => {
    if (!(await store(newDocName, newDocText))) return;
    setNewDocName('');
    setNewDocText('');
  };

  const upload = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    // Cleared at once so that choosing the same file again fires a change.
    input.value = '';
    if (!file) return;
    let text: string;
    try {
      text = await readTextFile(file);
    } catch (error) {
      setFailure(`Could not read ${file.name}: ${errorMessage(error)}`);
      return;
    }
    await store(file.name, text);
  };

  const remove = async (id: string) => {
    try {
      await removeDoc(knowledge, id);
    } catch (error) {
      setFailure(`The document was not removed: ${errorMessage(error)}`);
      return;
    }
    setFailure('');
    setDocs(listDocs(knowledge));
  };

  return (
    <div className="settings kb">
      <label>Knowledge base ({docs.length}) — answers are grounded in these</label>
      <div className="row">
        <input
          value={newDocName}
          onChange={(event) => setNewDocName(event.target.value)}
          placeholder="Doc name (e.g. Pricing, Battlecard)"
        />
        <label className="btn">
          Upload .txt/.md
          <input type="file" accept=".txt,.md,text/plain,text/markdown" hidden onChange={upload} />
        </label>
      </div>
      <textarea
        className="kb-text"
        value={newDocText}
        onChange={(event) => setNewDocText(event.target.value)}
        placeholder="Paste product docs, pricing, battlecards, playbook…"
      />
      <div className="row">
        <button className="btn primary" disabled={newDocText.trim() === ''} onClick={addPasted}>
          Add to knowledge base
        </button>
      </div>
      {damage !== '' && <div className="kb-error">{damage}</div>}
      {failure !== '' && (
        <div className="kb-error" role="alert">
          {failure}
        </div>
      )}
      {docs.length > 0 && (
        <div className="history-list">
          {docs.map((doc) => (
            <div className="history-row" key={doc.id}>
              <div className="history-open">
                <div className="history-title">{doc.name}</div>
                <div className="history-meta">
                  {doc.text.length.toLocaleString()} chars · {new Date(doc.addedAt).toLocaleDateString()}
                </div>
              </div>
              <button className="btn small" onClick={() => remove(doc.id)}>
                ✕
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
