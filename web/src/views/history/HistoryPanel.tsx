// The history panel of the main window: the memory search over past calls, and the saved calls to
// open or delete. Its state belongs to MainApp (see useHistory).
//
// The list keeps only the rows in and near view in the page, so a history of thousands of calls
// draws as fast as one of thirty.

import { useCallback, useRef } from 'react';
import type { ScoredChunk, CallMeta } from '../../types';
import { findProfile } from '../../assistant/profiles';
import { useWindowedRows } from '../shared/windowedRows';

export interface HistoryPanelProps {
  savedCalls: readonly CallMeta[];
  /** The saved calls are still being read: neither a count nor "no saved calls" is shown. */
  listing?: boolean;
  memoryQuery: string;
  memoryHits: readonly ScoredChunk[];
  /** Why a search gave no answer (the index still being built); empty for none. */
  memoryNotice: string;
  /** How far indexing the saved calls for search has come; empty once done. */
  indexingText: string;
  onQueryChange: (query: string) => void;
  onSearch: () => void;
  onOpen: (id: string) => void;
  onDelete: (id: string) => void;
}

const SNIPPET_LENGTH = 160;
const ROW_SIZES = { estimatePx: 52, gapPx: 6, overscan: 6 };

function SavedCallList({ savedCalls, onOpen, onDelete }: Pick<HistoryPanelProps, 'savedCalls' | 'onOpen' | 'onDelete'>) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const callsNow = useRef(savedCalls);
  callsNow.current = savedCalls;
  const rowKey = useCallback((index: number) => callsNow.current[index]!.id, []);
  const virtualizer = useWindowedRows(savedCalls.length, scroller, rowKey, ROW_SIZES);
  return (
    <div className="history-list" ref={scroller}>
      <div className="history-rows" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => {
          const call = savedCalls[row.index]!;
          return (
            <div
              className="history-row"
              key={row.key}
              data-index={row.index}
              ref={virtualizer.measureElement}
              style={{ transform: `translateY(${row.start}px)` }}
            >
              <button className="history-open" onClick={() => onOpen(call.id)}>
                <div className="history-title">{call.title}</div>
                <div className="history-meta">
                  {findProfile(call.profileId).name} · {new Date(call.startedAt).toLocaleString()}
                </div>
              </button>
              <button className="btn small" title="Delete this call" onClick={() => onDelete(call.id)}>
                ✕
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}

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
      {props.indexingText !== '' && <div className="hint indexing">{props.indexingText}</div>}
      {props.memoryNotice !== '' && <div className="hint mem-notice">{props.memoryNotice}</div>}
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
      <label>{props.listing ? 'Session history' : `Session history (${savedCalls.length})`}</label>
      {props.listing ? (
        <div className="listing">Reading the saved calls…</div>
      ) : savedCalls.length === 0 ? (
        <div className="hint">No saved calls yet. End a call to save it here.</div>
      ) : (
        <SavedCallList savedCalls={savedCalls} onOpen={props.onOpen} onDelete={props.onDelete} />
      )}
    </div>
  );
}
