// The history panel of the main window: the memory search over past calls, and the saved calls to
// open or delete. Its state belongs to MainApp (see useHistory).

import type { ScoredChunk, CallMeta } from '../../types';
import { findProfile } from '../../assistant/profiles';

export interface HistoryPanelProps {
  savedCalls: readonly CallMeta[];
  memoryQuery: string;
  memoryHits: readonly ScoredChunk[];
  onQueryChange: (query: string) => void;
  onSearch: () => void;
  onOpen: (id: string) => void;
  onDelete: (id: string) => void;
}

const SNIPPET_LENGTH = 160;

export function HistoryPanel(props: HistoryPanelProps) {
  const { savedCalls, memoryHits } = props;
  return (
    <div className="settings history">
      <label>Cross-meeting memory — search your past calls</label>
      <div className="row">
        <input
          value={props.memoryQuery}
          onChange={(event) => props.onQueryChange(event.target.value)}
          // The window's shortcuts still see the key: Ctrl+Enter here also asks for an answer.
          onKeyDown={(event) => {
            if (event.key === 'Enter') props.onSearch();
          }}
          placeholder={'e.g. "what did they say about pricing?"'}
        />
        <button className="btn" onClick={props.onSearch}>
          Search
        </button>
      </div>
      {memoryHits.length > 0 && (
        <div className="history-list mem-hits">
          {memoryHits.map((hit, index) => (
            <div className="mem-hit" key={`${index}:${hit.chunk.id}`}>
              <div className="history-meta">{hit.chunk.source}</div>
              <div className="mem-snippet">…{hit.chunk.text.slice(0, SNIPPET_LENGTH)}…</div>
            </div>
          ))}
        </div>
      )}
      <label>Session history ({savedCalls.length})</label>
      {savedCalls.length === 0 ? (
        <div className="hint">No saved calls yet. End a call to save it here.</div>
      ) : (
        <div className="history-list">
          {savedCalls.map((call) => (
            <div className="history-row" key={call.id}>
              <button className="history-open" onClick={() => props.onOpen(call.id)}>
                <div className="history-title">{call.title}</div>
                <div className="history-meta">
                  {findProfile(call.profileId).name} · {new Date(call.startedAt).toLocaleString()}
                </div>
              </button>
              <button className="btn small" title="Delete this call" onClick={() => props.onDelete(call.id)}>
                ✕
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
