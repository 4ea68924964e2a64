// The live view: the coach pane's buttons and cards, the talk ratio, the top bar by call state, the
// debug panel and the transcript's order and scrolling.
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../../types';
import { MainApp } from '../MainApp';
import { fakeAppServices, fakeSettingsServices } from '../fakeAppServices';
import { CoachPane, type CoachPaneProps } from './CoachPane';
import { TranscriptPane } from './TranscriptPane';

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

describe('MainApp', () => {
  async function renderApp(storage: Record<string, string> = {}) {
    const settings = fakeSettingsServices();
    settings.secrets.set('Quillory.groqKey', 'gsk_good');
    for (const [key, value] of Object.entries(storage)) settings.storage.setItem(key, value);
    const services = fakeAppServices(settings);
    render(<MainApp services={services} />);
    await act(async () => {
      await Promise.resolve();
    });
    return { services, user: userEvent.setup() };
  }

  it('during a call the top bar swaps the idle controls for the recording ones and the banner shows', async () => {
    const { services, user } = await renderApp();
    services.meeting.captureOtherParty = async () => ({ stream: null, reason: 'unsupported' as const });
    expect(screen.getByTitle('Meeting profile')).toBeTruthy();
    await user.click(button('Start Call'));
    expect(screen.queryByRole('button', { name: 'Start Call' })).toBeNull();
    expect(screen.queryByTitle('Meeting profile')).toBeNull();
    expect(screen.getByTitle('Recording — this session is being transcribed')).toBeTruthy();
    expect(document.querySelector('.chip.on')?.textContent).toBe('You');
    expect(screen.getByText('00:00')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toContain("Couldn't capture the other participants' audio on this device.");
    expect(screen.getByText('Sales', { selector: '.tag' })).toBeTruthy();
    await user.click(button('End & Summarize'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(button('Start Call')).toBeTruthy();
  });

  it('scrolls the transcript to its end at each new entry', async () => {
    const { services, user } = await renderApp();
    await user.click(button('Start Call'));
    const scroller = document.querySelector('.pane.transcript .scroll') as HTMLElement;
    Object.defineProperty(scroller, 'scrollHeight', { value: 900, configurable: true });
    scroller.scrollTop = 0;
    services.meeting.segmenters[0].deliver();
    await act(async () => {
      services.meeting.transcriptions[0].reply.resolve('Hello');
    });
    expect(scroller.scrollTop).toBe(900);
  });

  it('offers the debug log in advanced mode only; opened before any line it shows nothing yet', async () => {
    const { user } = await renderApp({ 'quillory.uiMode': 'advanced' });
    await user.click(button('debug'));
    expect(screen.queryByRole('button', { name: 'debug' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Debug log' })).toBeNull();
    await user.click(button('Start Call'));
    expect(screen.getByRole('region', { name: 'Debug log' }).textContent).toContain('▶ You (mic) channel started');
    await user.click(button('hide'));
    expect(screen.queryByRole('region', { name: 'Debug log' })).toBeNull();
    expect(button('debug')).toBeTruthy();
  });

  it('simple mode marks the root; advanced does not', async () => {
    await renderApp();
    expect(document.querySelector('.app')?.className).toBe('app simple');
    cleanup();
    await renderApp({ 'quillory.uiMode': 'Advanced' });
    expect(document.querySelector('.app')?.className).toBe('app simple');
    cleanup();
    await renderApp({ 'quillory.uiMode': 'advanced' });
    expect(document.querySelector('.app')?.className).toBe('app');
  });
});
