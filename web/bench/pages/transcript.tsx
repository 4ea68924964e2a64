// Benchmark page: what one new transcript entry costs at a given transcript length — the text form
// with the vocabulary prompt built from it, and the redraw of the live transcript pane.
import { createRef } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { TranscriptEntry } from '../../src/types';
import { transcriptText } from '../../src/meeting/entries';
import { vocabularyPrompt } from '../../src/meeting/vocabulary';
import { TranscriptPane } from '../../src/views/live/TranscriptPane';
import '../../src/styles.css';

const APPENDS = 15;
/** The text form of a short transcript takes less than the timer's resolution: repeat it. */
const TEXT_REPEATS = 20;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function entries(count: number, start = 0): TranscriptEntry[] {
  return Array.from({ length: count }, (_, i) => {
    const n = start + i;
    return {
      id: `${n}-bench`,
      t: 1_700_000_000_000 + n * 1000,
      speaker: n % 2 === 0 ? 'You' : 'Them',
      text: `This is utterance number ${n}, about the budget, the rollout and what happens next quarter.`,
    };
  });
}

interface Figures {
  textMs: number;
  redrawMs: number;
}

function measure(count: number): Figures {
  const host = document.getElementById('root')!;
  const root = createRoot(host);
  const scrollRef = createRef<HTMLElement | null>() as { current: HTMLElement | null };
  let list = entries(count);
  flushSync(() => root.render(<TranscriptPane entries={list} scrollRef={scrollRef} />));
  const text: number[] = [];
  const redraw: number[] = [];
  for (let i = 0; i < APPENDS; i++) {
    list = [...list, ...entries(1, count + i)];
    let start = performance.now();
    for (let r = 0; r < TEXT_REPEATS; r++) {
      vocabularyPrompt('Quillory, Acme', list);
      transcriptText(list);
    }
    text.push((performance.now() - start) / TEXT_REPEATS);

    start = performance.now();
    flushSync(() => root.render(<TranscriptPane entries={list} scrollRef={scrollRef} />));
    const scroller = scrollRef.current!;
    scroller.scrollTop = scroller.scrollHeight;
    redraw.push(performance.now() - start);
  }
  root.unmount();
  return { textMs: median(text), redrawMs: median(redraw) };
}

Object.assign(window, {
  transcriptBench: {
    run(counts: number[]) {
      measure(100);
      return counts.map((count) => ({ count, ...measure(count) }));
    },
  },
});
