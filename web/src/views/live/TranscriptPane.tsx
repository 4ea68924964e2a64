// The live transcript pane: entries by time under a fixed heading, scrolled to the end by MainApp.

import type { MutableRefObject } from 'react';
import type { TranscriptEntry } from '../../types';
import { sortEntries } from '../../meeting/entries';
import { TranscriptLine } from './TranscriptLine';

export interface TranscriptPaneProps {
  entries: readonly TranscriptEntry[];
  scrollRef: MutableRefObject<HTMLElement | null>;
}

export function TranscriptPane({ entries, scrollRef }: TranscriptPaneProps) {
  return (
    <section className="pane transcript">
      <h2 className="pane-head">Live Transcript</h2>
      <div
        className="scroll"
        ref={(element) => {
          scrollRef.current = element;
        }}
      >
        {entries.length === 0 ? (
          <div className="empty">Transcript will appear here as people speak…</div>
        ) : (
          sortEntries(entries).map((entry) => <TranscriptLine key={entry.id} entry={entry} />)
        )}
      </div>
    </section>
  );
}
