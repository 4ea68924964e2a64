// The live transcript pane: entries by time under a fixed heading, scrolled to the end at each entry.
//
// Only the rows in and near view are in the page, so a redraw costs what is on screen however long
// the call has run. Rows are measured as they show, since texts wrap to different heights.

import { useCallback, useLayoutEffect, useRef, useState, type MutableRefObject } from 'react';
import type { TranscriptEntry } from '../../types';
import { TimeOrder } from '../../meeting/entries';
import { TranscriptLine } from './TranscriptLine';
import { useWindowedRows } from '../shared/windowedRows';

export interface TranscriptPaneProps {
  entries: readonly TranscriptEntry[];
  scrollRef: MutableRefObject<HTMLElement | null>;
}

const ROW_SIZES = { estimatePx: 34, gapPx: 10, overscan: 8 };
/** How near the end still counts as "at the end", for rounding of fractional scroll offsets. */
const AT_END_PX = 2;

function scrollToEnd(element: HTMLElement | null): void {
  if (element) element.scrollTop = element.scrollHeight;
}

export function TranscriptPane({ entries, scrollRef }: TranscriptPaneProps) {
  const [order] = useState(() => new TimeOrder());
  const ordered = order.of(entries);
  const orderedNow = useRef(ordered);
  orderedNow.current = ordered;
  // One key function for the pane's life: a new one would have every row's offset worked out anew.
  const rowKey = useCallback((index: number) => orderedNow.current[index]!.id, []);
  const scroller = useRef<HTMLDivElement | null>(null);
  // Stays true while the view rests at the end, so rows measured after a scroll keep it there.
  const pinnedToEnd = useRef(true);
  const virtualizer = useWindowedRows(ordered.length, scroller, rowKey, ROW_SIZES);
  const totalSize = virtualizer.getTotalSize();

  useLayoutEffect(() => {
    pinnedToEnd.current = true;
    scrollToEnd(scroller.current);
  }, [entries]);

  useLayoutEffect(() => {
    if (pinnedToEnd.current) scrollToEnd(scroller.current);
  }, [totalSize]);

  return (
    <section className="pane transcript">
      <h2 className="pane-head">Live Transcript</h2>
      <div
        className="scroll"
        ref={(element) => {
          scroller.current = element;
          scrollRef.current = element;
        }}
        onScroll={(event) => {
          const element = event.currentTarget;
          pinnedToEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight <= AT_END_PX;
        }}
      >
        {ordered.length === 0 ? (
          <div className="empty">Transcript will appear here as people speak…</div>
        ) : (
          <div className="transcript-rows" style={{ height: totalSize }}>
            {virtualizer.getVirtualItems().map((row) => (
              <div
                key={row.key}
                data-index={row.index}
                ref={virtualizer.measureElement}
                className="transcript-row"
                style={{ transform: `translateY(${row.start}px)` }}
              >
                <TranscriptLine entry={ordered[row.index]!} />
              </div>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
