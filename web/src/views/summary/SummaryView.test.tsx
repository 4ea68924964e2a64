// The summary view in the main window: the follow-up e-mail and its save, the copy, the downloads'
// notes, "＋ New call" and the folded transcript.
import { act, cleanup, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { listSessions, loadSession } from '../../history/callStore';
import { STATUS_NOT_SAVED_FULL, STATUS_SAVED_NOW } from '../../meeting/callSave';
import { settleRecords } from '../../../testing/records';
import { entry, renderWithSavedCalls, savedCall, type SavedCallApp } from '../../../testing/savedCallApp';
import { CALL_KEY_PREFIX } from '../../lib/storageKeys';

afterEach(cleanup);

const START = Date.UTC(2026, 6, 1, 16, 0);
const CALL = savedCall(START, {
  profileId: 'cs',
  entries: [entry(START + 9_000, 'Them', 'Can you send the contract?'), entry(START + 3_000, 'You', 'Thanks for joining.')],
  summary: '## Recap\n- Contract to send <img src=x onerror=alert(1)>',
  title: 'Contract call',
});
const OTHER = savedCall(START + 86_400_000, { entries: [entry(START + 86_401_000, 'You', 'Another call.')] });

const user = () => userEvent.setup();
const statusText = () => document.querySelector('.statusbar')?.textContent ?? '';
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

async function openSaved(opening: Promise<SavedCallApp>, title: string) {
  const app = await opening;
  await user().click(screen.getByTitle('Session history & memory'));
  await user().click(screen.getByRole('button', { name: new RegExp(`^${title}`) }));
  await act(() => settleRecords());
  return app;
}

async function settle(reply: () => void) {
  await act(async () => {
    reply();
    await settleRecords();
  });
}

describe('the summary view', () => {
  it('shows the summary as text, the head and the folded transcript in time order', async () => {
    await openSaved(renderWithSavedCalls([CALL]), 'Contract call');
    expect(screen.getByRole('heading', { name: 'Call summary' })).toBeTruthy();
    expect(document.querySelector('.summary-view img')).toBeNull();
    expect(document.querySelector('.sv-pre')?.textContent).toBe(CALL.summary);

    const transcript = document.querySelector('details.sv-transcript') as HTMLDetailsElement;
    expect(transcript.open).toBe(false);
    expect(transcript.querySelector('summary')?.textContent).toBe('Full transcript (2 lines)');
    const rows = [...transcript.querySelectorAll('.sv-tlist .line')].map((row) => [row.className, row.textContent]);
    expect(rows).toEqual([
      ['line you', 'YouThanks for joining.'],
      ['line them', 'ThemCan you send the contract?'],
    ]);
  });

  it('drafts the follow-up under the opened call, shows it, and saves the call again under its id', async () => {
    const app = await openSaved(renderWithSavedCalls([CALL, OTHER]), 'Contract call');
    await user().click(button('✉ Draft follow-up email'));
    expect(button('✉ Draft follow-up email').disabled).toBe(true);
    expect(document.querySelector('.statusbar .spinner')).not.toBeNull();
    const request = app.summary.followUps[0];
    expect(request).toMatchObject({
      transcript: 'You: Thanks for joining.\nThem: Can you send the contract?',
      key: 'gsk_test',
      profileId: 'cs',
    });

    app.services.meeting.clock.value = START + 7_200_000;
    await settle(() => request.reply.resolve('Hi Sam,\nContract attached.'));
    expect([...document.querySelectorAll('.sv-pre')].map((pre) => pre.textContent)).toContain('Hi Sam,\nContract attached.');
    expect(button('📋 Copy')).toBeTruthy();
    expect(document.querySelector('.statusbar .spinner')).toBeNull();

    const stored = await loadSession(app.services.calls, CALL.id);
    expect(stored).toMatchObject({ id: CALL.id, startedAt: START, endedAt: START + 7_200_000, profileId: 'cs', summary: CALL.summary });
    expect(stored?.followUp).toBe('Hi Sam,\nContract attached.');
    expect(listSessions(app.services.calls)[0].id).toBe(CALL.id);
  });

  it('brings a deleted call back into the history when its follow-up arrives', async () => {
    const app = await openSaved(renderWithSavedCalls([CALL]), 'Contract call');
    await user().click(screen.getByTitle('Session history & memory'));
    await user().click(button('✕'));
    await act(() => settleRecords());
    await user().click(button('✉ Draft follow-up email'));
    await settle(() => app.summary.followUps[0].reply.resolve('Hi Sam'));
    expect(listSessions(app.services.calls).map((call) => call.id)).toEqual([CALL.id]);
    expect(screen.getByText('Session history (1)')).toBeTruthy();
  });

  it('shows a failed follow-up as the error alone and offers the button again', async () => {
    const app = await openSaved(renderWithSavedCalls([CALL]), 'Contract call');
    await user().click(button('✉ Draft follow-up email'));
    await settle(() => app.summary.followUps[0].reply.reject(new Error('Groq chat failed (429): slow down')));
    expect(statusText()).toBe('Groq chat failed (429): slow down');
    expect(button('✉ Draft follow-up email').disabled).toBe(false);
  });

  it('keeps an arrived follow-up on screen when its save is refused, says why, and saves it again on request', async () => {
    const app = await openSaved(renderWithSavedCalls([CALL]), 'Contract call');
    expect(screen.queryByRole('button', { name: '💾 Save again' })).toBeNull();
    await user().click(button('✉ Draft follow-up email'));
    app.services.records.refuseWrites();
    await settle(() => app.summary.followUps[0].reply.resolve('Hi Sam'));
    expect(statusText()).toBe(STATUS_NOT_SAVED_FULL);
    expect(screen.getByText('Hi Sam')).toBeTruthy();
    expect((await loadSession(app.services.calls, CALL.id))?.followUp).toBe('');

    await user().click(button('💾 Save again'));
    await act(() => settleRecords());
    expect(statusText()).toBe(STATUS_NOT_SAVED_FULL);

    app.services.records.acceptWrites();
    await user().click(button('💾 Save again'));
    await act(() => settleRecords());
    expect(statusText()).toBe(STATUS_SAVED_NOW);
    expect((await loadSession(app.services.calls, CALL.id))?.followUp).toBe('Hi Sam');
    expect(screen.queryByRole('button', { name: '💾 Save again' })).toBeNull();
  });

  it('drafts nothing for a call without a transcript', async () => {
    const empty = savedCall(START, { entries: [], summary: 'Recap', title: 'Quiet call' });
    const app = await openSaved(renderWithSavedCalls([empty]), 'Quiet call');
    await user().click(button('✉ Draft follow-up email'));
    expect(app.summary.followUps).toHaveLength(0);
    expect(statusText()).toBe('Loaded: Quiet call');
  });

  it('"＋ New call" empties the view at once and drops a follow-up that arrives afterwards', async () => {
    const app = await openSaved(renderWithSavedCalls([CALL]), 'Contract call');
    await user().click(button('✉ Draft follow-up email'));
    await user().click(button('＋ New call'));
    expect(document.querySelector('.summary-view')).toBeNull();
    expect(screen.getByText('Transcript will appear here as people speak…')).toBeTruthy();
    expect(statusText()).toBe('');

    await settle(() => app.summary.followUps[0].reply.resolve('Hi Sam'));
    expect((await loadSession(app.services.calls, CALL.id))?.followUp).toBe('');
    expect(await app.services.records.get(CALL_KEY_PREFIX + CALL.id)).not.toContain('Hi Sam');
  });

  it('copies the follow-up and says so, and stays quiet when the clipboard refuses', async () => {
    const app = await openSaved(renderWithSavedCalls([{ ...CALL, followUp: 'Hi Sam' }]), 'Contract call');
    await user().click(button('📋 Copy'));
    expect(app.summary.clipboard).toEqual(['Hi Sam']);
    expect(statusText()).toBe('Follow-up copied');

    await openSaved(Promise.resolve(app), 'Contract call');
    app.summary.clipboardRefuses = true;
    await user().click(button('📋 Copy'));
    expect(statusText()).toBe('Loaded: Contract call');
  });

  it('exports the notes of the call on show, follow-up included, with its own start', async () => {
    const app = await openSaved(renderWithSavedCalls([{ ...CALL, followUp: 'Hi Sam' }]), 'Contract call');
    await user().click(button('⬇ Markdown'));
    await user().click(button('⬇ PDF'));
    const expected = {
      startedAt: START,
      summary: `${CALL.summary}\n## Follow-up Email\n\nHi Sam`,
      transcript: 'You: Thanks for joining.\nThem: Can you send the contract?',
    };
    expect(app.summary.markdownExports).toEqual([expected]);
    expect(app.summary.pdfExports).toEqual([expected]);
  });

  it.each([
    ['⬇ PDF', 'pdfFailure', 'Failed to fetch dynamically imported module', 'The PDF could not be written: '],
    ['⬇ Markdown', 'markdownFailure', 'The file could not be saved: no space left', 'The Markdown file could not be written: '],
  ] as const)('says so when the %s file cannot be written', async (label, failure, reason, lead) => {
    const app = await openSaved(renderWithSavedCalls([CALL]), 'Contract call');
    app.summary[failure] = new Error(reason);
    await user().click(button(label));
    expect(statusText()).toBe(lead + reason);
  });
});
