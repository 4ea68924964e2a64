// The knowledge panel of the main window: paste or upload documents, see them, remove them.
//
// The list and the two fields belong to MainApp; the panel only keeps the text of its last failure,
// so that a refused save or an unreadable file is said instead of silently doing nothing.

import { useState, type ChangeEvent } from 'react';
import type { KnowledgeDoc } from '../../types';
import { errorMessage, isQuotaError } from '../../lib/storage';
import { addDoc, listDocs, removeDoc } from '../../retrieval/knowledgeStore';
import { readTextFile } from './readTextFile';

export interface KnowledgePanelProps {
  storage: Storage;
  docs: KnowledgeDoc[];
  newDocName: string;
  newDocText: string;
  setDocs: (docs: KnowledgeDoc[]) => void;
  setNewDocName: (name: string) => void;
  setNewDocText: (text: string) => void;
}

function saveFailure(error: unknown): string {
  if (isQuotaError(error)) return `Page storage is full, so the document was not added (${errorMessage(error)}).`;
  return `The document was not added: ${errorMessage(error)}`;
}

export function KnowledgePanel(props: KnowledgePanelProps) {
  const { storage, docs, newDocName, newDocText, setDocs, setNewDocName, setNewDocText } = props;
  const [failure, setFailure] = useState('');

  const store = (name: string, text: string): boolean => {
    try {
      addDoc(storage, name, text);
    } catch (error) {
      setFailure(saveFailure(error));
      return false;
    }
    setFailure('');
    setDocs(listDocs(storage));
    return true;
  };

  const addPasted = () => {
    if (!store(newDocName, newDocText)) return;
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
    store(file.name, text);
  };

  const remove = (id: string) => {
    try {
      removeDoc(storage, id);
    } catch (error) {
      setFailure(`The document was not removed: ${errorMessage(error)}`);
      return;
    }
    setFailure('');
    setDocs(listDocs(storage));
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
