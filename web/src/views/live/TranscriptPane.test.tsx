// The transcript pane: rows in time order, the empty text and a bounded window of a long transcript.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../../types';
import { TranscriptPane } from './TranscriptPane';

afterEach(cleanup);

const entry = (t: number, speaker: 'You' | 'Them', text: string): TranscriptEntry => ({ id: `${t}`, t, speaker, text });

describe('the transcript pane', () => {
  it('draws rows by time with the speaker pill, and the empty text without rows', () => {
    const scrollRef = { current: null as HTMLElement | null };
    const { rerender } = render(<TranscriptPane entries={[]} scrollRef={scrollRef} />);
    expect(screen.getByText('Transcript will appear here as people speak…')).toBeTruthy();
    rerender(<TranscriptPane entries={[entry(5, 'You', 'second'), entry(2, 'Them', 'first')]} scrollRef={scrollRef} />);
    const rows = [...document.querySelectorAll('.line')];
    expect(rows.map((row) => [row.className, row.textContent])).toEqual([
      ['line them', 'Themfirst'],
      ['line you', 'Yousecond'],
    ]);
    expect(scrollRef.current?.className).toBe('scroll');
  });

  it('without layout draws a bounded window of a long transcript, from its first rows by time', () => {
    const scrollRef = { current: null as HTMLElement | null };
    const long = Array.from({ length: 2_000 }, (_, n) => entry(2_000 - n, n % 2 ? 'Them' : 'You', `text ${2_000 - n}`));
    render(<TranscriptPane entries={long} scrollRef={scrollRef} />);
    const texts = [...document.querySelectorAll('.line .what')].map((row) => row.textContent);
    expect(texts.length).toBeGreaterThan(10);
    expect(texts.length).toBeLessThan(100);
    expect(texts.slice(0, 3)).toEqual(['text 1', 'text 2', 'text 3']);
  });
});
