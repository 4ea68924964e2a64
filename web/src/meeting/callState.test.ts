// The call's state: what each way of replacing the window's call empties and keeps, and results
// that arrive for a call no longer on show.
import { describe, expect, it } from 'vitest';
import type { SavedCall } from '../types';
import { initialCallState, perform, type CallIntent, type CallState } from './callState';

const entry = (t: number, text: string) => ({ id: `${t}-x`, t, speaker: 'Them' as const, text });

/** A window that has been through a call: every field holds something. */
function busyWindow(): CallState {
  return {
    ...initialCallState(1_000, [{ id: '1', startedAt: 1, endedAt: 2, profileId: 'sales', title: 'Old' }]),
    call: 4,
    entries: [entry(2_000, 'Hello')],
    recording: false,
    themWarning: 'No audio',
    coachText: 'coach',
    answerText: 'answer',
    catchupText: 'catch-up',
    answerSources: ['Pricing'],
    summaryText: 'summary',
    followUpText: 'follow-up',
    actionItems: [{ type: 'task', title: 'Send deck', detail: '', when: '' }],
    actionStatus: 'Downloaded',
    screenText: 'screen',
    busy: 'answer',
    callId: '1000',
    startTime: 1_000,
    elapsedSec: 42,
    autoCoachMark: 3,
    unsaved: true,
    debugLines: ['12:00  line'],
  };
}

const record: SavedCall = {
  id: '5000',
  startedAt: 5_000,
  endedAt: 9_000,
  profileId: 'board',
  title: 'Board call',
  entries: [entry(6_000, 'Saved words')],
  summary: 'saved summary',
  followUp: 'saved follow-up',
};

function changedFields(before: CallState, after: CallState): Partial<CallState> {
  return Object.fromEntries(
    Object.entries(after).filter(([field, value]) => before[field as keyof CallState] !== value),
  ) as Partial<CallState>;
}

describe('replacing the call on show', () => {
  const replies = { coachText: '', answerText: '', catchupText: '' };
  const afterCall = { summaryText: '', followUpText: '', actionItems: [], actionStatus: '' };
  const cases: Array<{ name: string; intent: CallIntent; changes: Partial<CallState> }> = [
    {
      name: 'Start keeps the screen text, the sources, the log and busy',
      intent: { type: 'start', now: 7_000 },
      changes: { entries: [], ...replies, ...afterCall, autoCoachMark: 0, elapsedSec: 0, startTime: 7_000, callId: '7000' },
    },
    {
      name: 'the practice call also empties the sources and records on both channels',
      intent: { type: 'startPractice', now: 7_000 },
      changes: {
        entries: [],
        ...replies,
        ...afterCall,
        autoCoachMark: 0,
        elapsedSec: 0,
        startTime: 7_000,
        callId: '7000',
        answerSources: [],
        recording: true,
        channels: { you: true, them: true },
        themWarning: null,
      },
    },
    {
      name: 'opening a saved call takes its transcript, texts, id and start',
      intent: { type: 'loadSaved', record, elapsedSec: 1 },
      changes: {
        entries: record.entries,
        summaryText: 'saved summary',
        followUpText: 'saved follow-up',
        ...replies,
        actionItems: [],
        actionStatus: '',
        callId: '5000',
        startTime: 5_000,
        elapsedSec: 1,
      },
    },
    {
      name: '"＋ New call" keeps the id, the start and the clock',
      intent: { type: 'clear' },
      changes: { entries: [], ...replies, ...afterCall },
    },
  ];

  it.each(cases)('$name', ({ intent, changes }) => {
    const before = busyWindow();
    const after = perform(before, intent);
    expect(changedFields(before, after)).toEqual({ ...changes, call: 5, unsaved: false });
  });
});

describe('results tagged with their call', () => {
  const late: CallIntent[] = [
    { type: 'appendEntry', entry: entry(3_000, 'late'), call: 4 },
    { type: 'showReply', kind: 'answer', text: 'late answer', sources: ['Doc'], call: 4 },
    { type: 'showSummary', summary: 'late summary', call: 4 },
    { type: 'showFollowUp', text: 'late follow-up', call: 4 },
    { type: 'showActionItems', items: [], call: 4 },
    { type: 'saveOutcome', saved: false, call: 4 },
  ];

  it.each(late)('$type of a replaced call changes nothing', (intent) => {
    const replaced = perform(busyWindow(), { type: 'clear' });
    expect(perform(replaced, intent)).toBe(replaced);
  });

  it('land while their call is on show, after End too', () => {
    const ended = perform(busyWindow(), { type: 'end' });
    const next = perform(ended, { type: 'appendEntry', entry: entry(3_000, 'after End'), call: 4 });
    expect(next.entries.map((e) => e.text)).toEqual(['Hello', 'after End']);
  });
});

describe('the live entry list', () => {
  it('an append makes a new list and leaves the one before as it was', () => {
    const before = busyWindow();
    const after = perform(before, { type: 'appendEntry', entry: entry(3_000, 'next'), call: 4 });
    expect(before.entries).toHaveLength(1);
    expect(after.entries.slice(0, 1)).toEqual(before.entries);
    expect(after.entries[0]).toBe(before.entries[0]);
  });
});

describe('the call clock', () => {
  it('counts whole seconds from the start, and an unchanged second changes nothing', () => {
    const state = busyWindow();
    const ticked = perform(state, { type: 'tick', now: 1_000 + 6_999 });
    expect(ticked.elapsedSec).toBe(6);
    expect(perform(ticked, { type: 'tick', now: 1_000 + 6_500 })).toBe(ticked);
  });
});
