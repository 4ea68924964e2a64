// Test page: the live transcript pane given a transcript from the test, and what of it is drawn.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { TranscriptEntry } from '../../src/types';
import { TranscriptPane } from '../../src/views/live/TranscriptPane';
import '../../src/styles.css';

const root = createRoot(document.getElementById('root')!);
const scrollRef: { current: HTMLElement | null } = { current: null };
let entries: TranscriptEntry[] = [];

function show(next: TranscriptEntry[]): void {
  entries = next;
  flushSync(() => root.render(<TranscriptPane entries={entries} scrollRef={scrollRef} />));
}

/** Texts of the rows in the page, in page order, and of those that a user sees in the pane. */
function drawn(): { rows: string[]; seen: string[] } {
  const pane = scrollRef.current!.getBoundingClientRect();
  const lines = [...document.querySelectorAll<HTMLElement>('.pane.transcript .line')];
  const seen = lines.filter((line) => {
    const box = line.getBoundingClientRect();
    return box.bottom > pane.top && box.top < pane.bottom;
  });
  const text = (line: HTMLElement) => line.querySelector('.what')!.textContent!;
  return { rows: lines.map(text), seen: seen.map(text) };
}

Object.assign(window, {
  transcriptTest: {
    show,
    append: (entry: TranscriptEntry) => show([...entries, entry]),
    drawn,
    scrollTo: (top: number) => (scrollRef.current!.scrollTop = top),
    atEnd: () => {
      const scroller = scrollRef.current!;
      return scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight <= 2;
    },
    selectPane: () => {
      window.getSelection()!.selectAllChildren(scrollRef.current!);
      return window.getSelection()!.toString();
    },
  },
});
