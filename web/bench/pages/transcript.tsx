// Benchmark page: what one new transcript entry costs at a given transcript length — the text built
// from the transcript at each segment and render (the vocabulary prompt, the talk ratio), and the
// redraw of the live transcript pane.
import { createRef } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { TranscriptEntry } from '../../src/types';
import { vocabularyPrompt } from '../../src/meeting/vocabulary';
import { TranscriptPane } from '../../src/views/live/TranscriptPane';
import { talkRatio } from '../../src/views/live/talkRatio';
import '../../src/styles.css';

const APPENDS = 15;
/** The text of a short transcript takes less than the timer's resolution: repeat it. */
const TEXT_REPEATS = 50;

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

/** Text work per appended entry, each call on a list one entry longer, as segments make them. */
function measureText(count: number): number {
  let list = entries(count);
  const times: number[] = [];
  for (let i = 0; i < APPENDS; i++) {
    const grown: TranscriptEntry[][] = [];
    for (let r = 0; r < TEXT_REPEATS; r++) {
      list = [...list, ...entries(1, count + i * TEXT_REPEATS + r)];
      grown.push(list);
    }
    const start = performance.now();
    for (const next of grown) {
      vocabularyPrompt('Quillory, Acme', next);
      talkRatio(next);
    }
    times.push((performance.now() - start) / TEXT_REPEATS);
  }
  return median(times);
}

function measureRedraw(count: number): number {
  const host = document.getElementById('root')!;
  const root = createRoot(host);
  const scrollRef = createRef<HTMLElement | null>() as { current: HTMLElement | null };
  let list = entries(count);
  flushSync(() => root.render(<TranscriptPane entries={list} scrollRef={scrollRef} />));
  const times: number[] = [];
  for (let i = 0; i < APPENDS; i++) {
    list = [...list, ...entries(1, count + i)];
    const start = performance.now();
    flushSync(() => root.render(<TranscriptPane entries={list} scrollRef={scrollRef} />));
    const scroller = scrollRef.current!;
    scroller.scrollTop = scroller.scrollHeight;
    times.push(performance.now() - start);
  }
  root.unmount();
  return median(times);
}

function measure(count: number): Figures {
  return { textMs: measureText(count), redrawMs: measureRedraw(count) };
}

Object.assign(window, {
  transcriptBench: {
    run(counts: number[]) {
      measure(100);
      return counts.map((count) => ({ count, ...measure(count) }));
    },
  },
});
