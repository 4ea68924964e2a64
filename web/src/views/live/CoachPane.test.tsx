// The coach pane: its buttons by call state and task, and its cards.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../../types';
import { CoachPane, type CoachPaneProps } from './CoachPane';

afterEach(cleanup);

const entry = (t: number, speaker: 'You' | 'Them', text: string): TranscriptEntry => ({ id: `${t}`, t, speaker, text });

function coach(props: Partial<CoachPaneProps> = {}) {
  return render(<CoachPane {...baseProps()} {...props} />);
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('the coach pane', () => {
  it.each([
    ['an empty transcript', { entries: [] }, true],
    ['a running task', { busy: 'summary' as const }, true],
    ['a transcript and nothing running', {}, false],
  ])('Answer and Catch me up with %s: disabled %s', (_name, props, disabled) => {
    coach(props);
    expect(button('Answer ⏎').disabled).toBe(disabled);
    expect(button('Catch me up').disabled).toBe(disabled);
  });

  it('shows the empty text only while there is no reply at all', () => {
    const { rerender } = coach();
    expect(screen.getByText('Suggestions, answers (Ctrl+Enter), and catch-ups appear here.')).toBeTruthy();
    rerender(<CoachPane {...baseProps()} catchupText={'Where we are:\n- pricing'} />);
    expect(screen.queryByText('Suggestions, answers (Ctrl+Enter), and catch-ups appear here.')).toBeNull();
  });

  it('keeps line breaks of the catch-up and coach, not of the answer, and lists the sources', () => {
    coach({
      answerText: 'Say $49.\nPer seat.',
      answerSources: ['Pricing sheet', 'Screen'],
      catchupText: 'Line one\nLine two',
      coachText: '- Ask about budget',
    });
    const cards = [...document.querySelectorAll('.card')];
    expect(cards.map((card) => card.className)).toEqual(['card answer', 'card catchup', 'card suggestion']);
    expect(cards[0].querySelector('.pre')).toBeNull();
    expect(cards[1].querySelector('.pre')?.textContent).toBe('Line one\nLine two');
    expect(screen.getByText('Grounded in: Pricing sheet, Screen').className).toBe('sources');
  });

  it('shows model text as text, never as markup', () => {
    coach({ coachText: '<img src=x onerror="alert(1)"><b>bold</b>' });
    expect(document.querySelector('.card img, .card b')).toBeNull();
    expect(screen.getByText('<img src=x onerror="alert(1)"><b>bold</b>')).toBeTruthy();
  });

  it('hides the talk ratio before the first word and warns only past 40 words over 65 %', () => {
    coach({ entries: [entry(1, 'You', '   ')] });
    expect(document.querySelector('.talk-ratio')).toBeNull();
    cleanup();
    coach({ entries: [entry(1, 'You', Array(30).fill('word').join(' ')), entry(2, 'Them', Array(10).fill('w').join(' '))] });
    expect(document.querySelector('.talk-ratio.warn')).not.toBeNull();
    expect(screen.getByText("You're dominating — ask a question")).toBeTruthy();
    expect(screen.getByText('You 75%')).toBeTruthy();
    expect((document.querySelector('.tr-them') as HTMLElement).style.width).toBe('25%');
  });

  it('labels the screen button by the reading state', () => {
    coach({ readingScreen: true });
    expect(button('Reading…').disabled).toBe(true);
    cleanup();
    coach({ screenText: 'Q3 revenue' });
    expect(button('👁 Screen ✓').disabled).toBe(false);
  });
});

function baseProps(): CoachPaneProps {
  return {
    entries: [entry(1, 'Them', 'What does it cost?')],
    recording: true,
    busy: 'none',
    autoCoach: true,
    onAutoCoachChange: () => undefined,
    coachText: '',
    answerText: '',
    catchupText: '',
    answerSources: [],
    screenText: '',
    readingScreen: false,
  };
}
