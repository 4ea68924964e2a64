// The history panel in the main window: listing, the memory search, opening a saved call into the
// window in place of its call, and deleting.
import { act, cleanup, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { STATUS_END_CALL_FIRST } from './useHistory';
import { openDB } from 'idb';
import { callStoreOf, deleteSession, listSessions, openCallStore, saveSession } from '../../history/callStore';
import { STATUS_UPDATED_ELSEWHERE } from '../../lib/recordStore';
import { entry, renderWithSavedCalls, savedCall } from '../../../testing/savedCallApp';
import { sameDatabase, settleRecords } from '../../../testing/records';
import { captureConsole } from '../../../testing/consoleCapture';
import { CALL_KEY_PREFIX } from '../../lib/storageKeys';

afterEach(cleanup);

const START = Date.UTC(2026, 4, 12, 9, 30);
const PRICING_CALL = savedCall(START, {
  profileId: 'study',
  entries: [entry(START + 4_000, 'You', 'Welcome to the lecture'), entry(START + 95_000, 'Them', 'Pricing starts at forty dollars per seat.')],
  summary: '## Lecture recap\n- Pricing',
});
const WEATHER_CALL = savedCall(START + 3_600_000, {
  profileId: 'no-such-profile',
  entries: [entry(START + 3_605_000, 'Them', 'The weather was lovely today.')],
  summary: '',
});

const user = () => userEvent.setup();
const statusText = () => document.querySelector('.statusbar')?.textContent ?? '';
const rowTitles = () => [...document.querySelectorAll('.history-row .history-title')].map((row) => row.textContent);

async function openHistory() {
  await user().click(screen.getByTitle('Session history & memory'));
}

async function search(query: string, how: 'enter' | 'button' = 'enter') {
  const field = screen.getByPlaceholderText('e.g. "what did they say about pricing?"');
  await user().clear(field);
  if (query !== '') await user().type(field, query);
  if (how === 'enter') await user().type(field, '{Enter}');
  else await user().click(screen.getByRole('button', { name: 'Search' }));
  await act(() => settleRecords());
}

async function openRow(title: string) {
  await user().click(screen.getByRole('button', { name: new RegExp(`^${title}`) }));
  await act(() => settleRecords());
}

describe('the history panel', () => {
  it('lists the saved calls, latest save first, with profile and start, re-read at each press', async () => {
    const { services } = await renderWithSavedCalls([PRICING_CALL]);
    await openHistory();
    expect(screen.getByText('Session history (1)')).toBeTruthy();
    await openHistory();
    expect(document.querySelector('.history')).toBeNull();

    await services.meeting.saveSession(WEATHER_CALL);
    await openHistory();
    expect(rowTitles()).toEqual(['The weather was lovely today.', 'Welcome to the lecture']);
    const metas = [...document.querySelectorAll('.history-row .history-meta')].map((meta) => meta.textContent);
    expect(metas).toEqual([
      `Generic Q&A · ${new Date(WEATHER_CALL.startedAt).toLocaleString()}`,
      `Lecture / Study · ${new Date(START).toLocaleString()}`,
    ]);
  });

  it('shows an empty history with its hint', async () => {
    await renderWithSavedCalls([]);
    await openHistory();
    expect(screen.getByText('Session history (0)')).toBeTruthy();
    expect(screen.getByText('No saved calls yet. End a call to save it here.').className).toBe('hint');
  });

  it('searches the memory with Enter or the button, and a blank or unmatched query lists nothing', async () => {
    await renderWithSavedCalls([PRICING_CALL, WEATHER_CALL]);
    await openHistory();
    await search('what did they say about pricing?');
    const hits = [...document.querySelectorAll('.mem-hit')];
    expect(hits).toHaveLength(1);
    expect(within(hits[0] as HTMLElement).getByText(/^Memory: Welcome to the lecture \(/).className).toBe('history-meta');
    expect(hits[0].querySelector('.mem-snippet')?.textContent).toBe(
      '…You: Welcome to the lecture Them: Pricing starts at forty dollars per seat.…',
    );

    await search('weather', 'button');
    expect(document.querySelectorAll('.mem-hit')).toHaveLength(1);
    await search('kangaroo');
    expect(document.querySelector('.mem-hit')).toBeNull();
    await search('weather');
    await search('   ', 'button');
    expect(document.querySelector('.mem-hit')).toBeNull();
  });

  it('cuts a long snippet to its first 160 characters between the marks', async () => {
    const long = 'Pricing ' + 'detail '.repeat(60);
    await renderWithSavedCalls([savedCall(START, { entries: [entry(START + 1, 'Them', long.trim())] })]);
    await openHistory();
    await search('pricing');
    const snippet = document.querySelector('.mem-snippet')?.textContent ?? '';
    expect(snippet).toBe(`…${`Them: ${long}`.slice(0, 160)}…`);
  });

  it('opens a call with a summary into the summary view, under its own profile, without storing it', async () => {
    const { services } = await renderWithSavedCalls([WEATHER_CALL, PRICING_CALL]);
    await openHistory();
    await openRow('Welcome to the lecture');

    expect(document.querySelector('.history')).toBeNull();
    expect(statusText()).toContain('Loaded: Welcome to the lecture');
    expect(document.querySelector('.summary-view .sv-pre')?.textContent).toBe('## Lecture recap\n- Pricing');
    // The call's own start, and its length up to the last entry.
    expect(document.querySelector('.sv-meta')?.textContent).toBe(`${new Date(START).toLocaleString()} · 1:35`);
    expect((document.querySelector('.profile-select') as HTMLSelectElement).value).toBe('study');
    expect(document.querySelector('.brand .tag')?.textContent).toBe('Lecture / Study');
    expect(services.storage.getItem('Quillory.profile')).toBeNull();
  });

  it('opens a call without a summary into the live panes with its transcript', async () => {
    await renderWithSavedCalls([WEATHER_CALL]);
    await openHistory();
    await openRow('The weather was lovely today.');
    expect(document.querySelector('.summary-view')).toBeNull();
    expect(document.querySelector('.pane.transcript .line.them .what')?.textContent).toBe('The weather was lovely today.');
  });

  it('does nothing for a row whose record is missing or unreadable', async () => {
    const { services } = await renderWithSavedCalls([PRICING_CALL]);
    await services.records.write([[CALL_KEY_PREFIX + PRICING_CALL.id, '{broken']]);
    await openHistory();
    await openRow('Welcome to the lecture');
    expect(document.querySelector('.history')).not.toBeNull();
    expect(document.querySelector('.summary-view')).toBeNull();
    expect(statusText()).not.toContain('Loaded');
  });

  it('never replaces a running call', async () => {
    const { services } = await renderWithSavedCalls([PRICING_CALL]);
    await user().click(screen.getByRole('button', { name: 'Start Call' }));
    await act(async () => services.meeting.segmenters[0].deliver());
    await act(async () => services.meeting.transcriptions[0].reply.resolve('We are live.'));
    await openHistory();
    await openRow('Welcome to the lecture');
    expect(statusText()).toContain(STATUS_END_CALL_FIRST);
    expect([...document.querySelectorAll('.pane.transcript .what')].map((line) => line.textContent)).toEqual(['We are live.']);
    expect(document.querySelector('.rec-indicator')).not.toBeNull();
  });

  it('deletes at once, keeps the shown call and the search results', async () => {
    const { services } = await renderWithSavedCalls([WEATHER_CALL, PRICING_CALL]);
    await openHistory();
    await search('pricing');
    await openRow('Welcome to the lecture');
    await openHistory();
    const row = screen.getByRole('button', { name: /^Welcome to the lecture/ }).closest('.history-row') as HTMLElement;
    await user().click(within(row).getByRole('button', { name: '✕' }));
    await act(() => settleRecords());

    expect(rowTitles()).toEqual(['The weather was lovely today.']);
    expect(listSessions(services.calls).map((call) => call.id)).toEqual([WEATHER_CALL.id]);
    expect(await services.records.get(CALL_KEY_PREFIX + PRICING_CALL.id)).toBeNull();
    expect(document.querySelectorAll('.mem-hit')).toHaveLength(1);
    expect(document.querySelector('.summary-view .sv-pre')?.textContent).toBe('## Lecture recap\n- Pricing');
  });

  it('says so when the store refuses the delete, and keeps the call', async () => {
    // The search index's tidying, refused too, says so on the console.
    captureConsole();
    const { services } = await renderWithSavedCalls([PRICING_CALL]);
    await openHistory();
    services.records.refuseWrites();
    await user().click(screen.getByRole('button', { name: '✕' }));
    await act(() => settleRecords());
    expect(statusText()).toMatch(/The call was not deleted: .*quota has been exceeded/);
    expect(rowTitles()).toEqual(['Welcome to the lecture']);
    expect(listSessions(await openCallStore(services.records)).map((row) => row.id)).toContain(PRICING_CALL.id);
  });

  it('deletes on a full store, which still takes deletes, and leaves no row behind', async () => {
    const logged = captureConsole();
    const { services } = await renderWithSavedCalls([PRICING_CALL, WEATHER_CALL]);
    await openHistory();
    services.records.refuseWrites((change) => change[1] !== null);
    await user().click(screen.getAllByRole('button', { name: '✕' })[0]!);
    await act(() => settleRecords());
    expect(rowTitles()).toEqual(['Welcome to the lecture']);
    expect(await services.records.get(CALL_KEY_PREFIX + WEATHER_CALL.id)).toBeNull();
    expect(statusText()).not.toMatch(/not deleted/);
    expect(logged.lines()).toContainEqual(
      expect.stringMatching(/^The history's change stamp and the search totals are written at the next change: QuotaExceededError/),
    );
  });

  it('names the failure when the store refuses the delete without a reason', async () => {
    captureConsole();
    const { services } = await renderWithSavedCalls([PRICING_CALL]);
    await openHistory();
    services.records.transact = async () => {
      throw new DOMException('', 'UnknownError');
    };
    await user().click(screen.getByRole('button', { name: '✕' }));
    await act(() => settleRecords());
    expect(statusText()).toBe('The call was not deleted: the storage failed (the disk may be full or unreadable)');
  });

  it('draws only the rows in view of a long history, and counts them all', async () => {
    const many = Array.from({ length: 400 }, (_, n) => savedCall(START + n * 60_000, { entries: [entry(START + n * 60_000 + 1, 'Them', `Call number ${n}`)] }));
    await renderWithSavedCalls(many);
    await openHistory();
    expect(screen.getByText('Session history (400)')).toBeTruthy();
    const drawn = rowTitles();
    expect(drawn.length).toBeGreaterThan(0);
    // Without layout every row measures 0 pixels high, so more fit: fewer than all still shows the window.
    expect(drawn.length).toBeLessThan(many.length / 2);
    expect(drawn[0]).toBe('Call number 399');
    // Four hundred saves take a while on a busy machine; the limit only catches a hang.
  }, 60_000);

  it('lists and finds a call another tab saved, and drops one it deleted', async () => {
    const { services } = await renderWithSavedCalls([PRICING_CALL]);
    const otherTab = callStoreOf(sameDatabase(services.records), []);
    await saveSession(otherTab, WEATHER_CALL);

    await openHistory();
    await act(() => settleRecords());
    expect(rowTitles()).toEqual(['The weather was lovely today.', 'Welcome to the lecture']);
    await search('weather');
    expect(document.querySelectorAll('.mem-hit')).toHaveLength(1);

    await deleteSession(otherTab, WEATHER_CALL.id);
    await search('weather');
    expect(rowTitles()).toEqual(['Welcome to the lecture']);
    expect(document.querySelectorAll('.mem-hit')).toHaveLength(0);
  });

  it('says to reload when a newer version opened in another tab closed the store', async () => {
    const logged = captureConsole();
    const { services } = await renderWithSavedCalls([PRICING_CALL]);
    const newer = await openDB(services.records.name, 99);
    await act(() => settleRecords());
    expect(statusText()).toBe(STATUS_UPDATED_ELSEWHERE);
    newer.close();
    // The search index's background work, when still under way, stops with the connection.
    await act(() => settleRecords());
    for (const line of logged.lines()) expect(line).toMatch(/^(Tidying the search index|Indexing saved calls for search) stopped; .*updated in another tab/);
  });
});

