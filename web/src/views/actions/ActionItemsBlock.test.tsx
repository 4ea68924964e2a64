// The action-item card as the summary view holds it: extracting under the busy state, the rows,
// and each confirm's outcome in the card.
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { ActionItem, BusyState, TranscriptEntry } from '../../types';
import { initialCallState } from '../../meeting/callState';
import { useCallState } from '../../meeting/useCallState';
import { useMirror } from '../../meeting/useMirror';
import { ActionItemsBlock } from './ActionItemsBlock';
import { icsTime } from '../../export/ics';
import type { ActionEnvironment } from './runAction';
import { useActionItems, type ActionItemServices } from './useActionItems';

afterEach(cleanup);

interface Pending {
  resolve: (items: ActionItem[]) => void;
  reject: (error: Error) => void;
}

function fakeServices() {
  const calls: { transcript: string; key: string; profileId: string }[] = [];
  const pending: Pending[] = [];
  const downloads: string[] = [];
  const icsFiles: string[] = [];
  const environment: ActionEnvironment = {
    now: () => Date.UTC(2026, 0, 15, 9, 0, 0),
    random: Math.random,
    download: async (fileName, _type, text) => {
      downloads.push(fileName);
      if (fileName.endsWith('.ics')) icsFiles.push(text);
    },
    openMailDraft: async () => undefined,
    writeClipboard: async () => undefined,
  };
  const services: ActionItemServices = {
    extractActions: (transcript, key, profileId) => {
      calls.push({ transcript, key, profileId });
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
    environment,
  };
  const settle = (how: (p: Pending) => void) => act(async () => how(pending.shift()!));
  return {
    services,
    calls,
    downloads,
    icsFiles,
    reply: (items: ActionItem[]) => settle((p) => p.resolve(items)),
    fail: (message: string) => settle((p) => p.reject(new Error(message))),
  };
}

// A summer call, so that a date without a year can only be next year's.
const CALL_TIME = new Date(2026, 6, 1, 9, 0).getTime();

let harness: { status: string; busy: BusyState; newCall: () => void };

function Harness({ services, entries }: { services: ActionItemServices; entries: TranscriptEntry[] }) {
  const [status, setStatus] = useState('');
  const [state, call] = useCallState(() => ({ ...initialCallState(CALL_TIME, []), entries }));
  const mirrors = { apiKey: useMirror('  gsk_key '), profileId: useMirror('board') };
  const actions = useActionItems({ meeting: { call, mirrors }, setStatus, services });
  harness = { status, busy: state.busy, newCall: () => call.perform({ type: 'clear' }) };
  return (
    <ActionItemsBlock
      items={state.actionItems}
      status={state.actionStatus}
      busy={state.busy}
      callTime={state.startTime}
      onExtract={() => void actions.extractActionItems()}
      onConfirm={(item) => void actions.confirmAction(item)}
    />
  );
}

const CALL: TranscriptEntry[] = [
  { id: '2-b', t: 2, speaker: 'You', text: 'I will send the deck.' },
  { id: '1-a', t: 1, speaker: 'Them', text: 'Can we meet Monday at 3?' },
];
const MEETING: ActionItem = { type: 'meeting', title: 'Follow-up demo', detail: 'Show the roadmap.', when: '2026-03-02T15:00:00Z', durationMins: 45 };
const EMAIL: ActionItem = { type: 'email', title: 'Send the deck', detail: 'Attach the Q3 deck.' };

const extractButton = () => screen.queryByRole('button', { name: '⚡ Extract action items' }) as HTMLButtonElement | null;

describe('the action-item card', () => {
  it('extracts from the transcript in time order under the busy state, then lists the items', async () => {
    const fake = fakeServices();
    render(<Harness services={fake.services} entries={CALL} />);

    await userEvent.click(extractButton()!);
    expect(fake.calls).toEqual([{ transcript: 'Them: Can we meet Monday at 3?\nYou: I will send the deck.', key: 'gsk_key', profileId: 'board' }]);
    expect(harness.busy).toBe('summary');
    expect(extractButton()!.disabled).toBe(true);

    await fake.reply([MEETING, EMAIL]);
    expect(harness.busy).toBe('none');
    expect(extractButton()).toBeNull();
    const rows = [...document.querySelectorAll('.action-row')];
    expect(rows.map((row) => row.querySelector('.action-badge')!.className)).toEqual(['action-badge meeting', 'action-badge email']);
    expect(rows[0]!.querySelector('.action-title')!.textContent).toBe('Follow-up demo');
    expect(rows[0]!.querySelector('.action-detail')!.textContent).toBe(`Show the roadmap. · ${new Date(MEETING.when!).toLocaleString()}`);
    expect(rows[1]!.querySelector('.action-detail')!.textContent).toBe('Attach the Q3 deck.');
  });

  it('shows and books a date without a year at its next occurrence after the call', async () => {
    const fake = fakeServices();
    render(<Harness services={fake.services} entries={CALL} />);
    await userEvent.click(extractButton()!);
    await fake.reply([{ ...MEETING, when: 'March 5 10:00', durationMins: 0 }]);

    const next = new Date(2027, 2, 5, 10, 0);
    expect(document.querySelector('.action-detail')!.textContent).toBe(`Show the roadmap. · ${next.toLocaleString()}`);
    await userEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(fake.icsFiles[0]).toContain(`DTSTART:${icsTime(next)}\r\n`);
    expect(fake.icsFiles[0]).toContain(`DTEND:${icsTime(new Date(next.getTime() + 30 * 60_000))}\r\n`);
  });

  it('leaves the button in place when no item came back, and shows nothing', async () => {
    const fake = fakeServices();
    render(<Harness services={fake.services} entries={CALL} />);
    await userEvent.click(extractButton()!);
    await fake.reply([]);
    expect(extractButton()!.disabled).toBe(false);
    expect(harness.status).toBe('');
  });

  it('reports a failed extraction in the status line and keeps the button', async () => {
    const fake = fakeServices();
    render(<Harness services={fake.services} entries={CALL} />);
    await userEvent.click(extractButton()!);
    await fake.fail('Groq chat failed (401): Invalid API Key');
    expect(harness.status).toBe('Groq chat failed (401): Invalid API Key');
    expect(harness.busy).toBe('none');
    expect(extractButton()!.disabled).toBe(false);
  });

  it('starts one extraction only, however quickly the button is pressed twice', async () => {
    const fake = fakeServices();
    render(<Harness services={fake.services} entries={CALL} />);
    const button = extractButton()!;
    act(() => {
      button.click();
      button.click();
    });
    expect(fake.calls).toHaveLength(1);
    await fake.reply([]);
  });

  it('does nothing without a transcript', async () => {
    const fake = fakeServices();
    render(<Harness services={fake.services} entries={[]} />);
    await userEvent.click(extractButton()!);
    expect(fake.calls).toEqual([]);
    expect(harness.busy).toBe('none');
  });

  it('drops items that arrive after the window moved on to another call', async () => {
    const fake = fakeServices();
    render(<Harness services={fake.services} entries={CALL} />);
    await userEvent.click(extractButton()!);
    act(() => harness.newCall());
    await fake.reply([EMAIL]);
    expect(document.querySelector('.actions')).toBeNull();
    expect(harness.busy).toBe('none');
  });

  it('shows each confirm outcome in the card, a failure as "Failed: " and its reason', async () => {
    const fake = fakeServices();
    render(<Harness services={fake.services} entries={CALL} />);
    await userEvent.click(extractButton()!);
    await fake.reply([MEETING, { ...MEETING, title: 'Vague', when: 'sometime' }]);
    const [good, vague] = screen.getAllByRole('button', { name: 'Confirm' });

    await userEvent.click(good!);
    await userEvent.click(good!);
    expect(fake.downloads).toEqual(['follow-up-demo.ics', 'follow-up-demo.ics']);
    expect(document.querySelector('.action-status')!.textContent).toBe(
      'Calendar invite (.ics) downloaded — open it to add to your calendar.',
    );
    expect(document.querySelector('.action-status')!.classList.contains('failed')).toBe(false);

    await userEvent.click(vague!);
    expect(document.querySelector('.action-status')!.textContent).toBe('Failed: The meeting time "sometime" is not a date and time.');
    expect(document.querySelector('.action-status')!.classList.contains('failed')).toBe(true);
    expect(fake.downloads).toHaveLength(2);
    expect(harness.status).toBe('');
  });
});
