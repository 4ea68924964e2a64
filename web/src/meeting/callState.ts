// The main window's call: everything the window holds of the call on show, and the named intents
// that alone change it.
//
//   let state = initialCallState(Date.now(), listSessions(calls));
//   state = perform(state, { type: 'start', now: Date.now() });
//   const call = state.call;
//   state = perform(state, { type: 'appendEntry', entry: makeEntry('Them', 'Hello'), call });
//
// Every way of putting another call on show (Start, the practice call, opening a saved call,
// "＋ New call") is one reset that empties its own list of fields and tags the window with a new
// call. A result that was asked for under an older tag is dropped: intents that carry `call` change
// nothing once that call is no longer the current one.

import type { ActionItem, BusyState, SavedCall, CallMeta, TranscriptEntry } from '../types';
import { pushDebugLine } from './debugLog';
import type { Channels } from './startPlan';

export interface CallState {
  /** Tag of the call on show; every reset makes a new one. */
  call: number;
  /** The live entry list in arrival order; a list once made is never changed. */
  entries: readonly TranscriptEntry[];
  recording: boolean;
  channels: Channels;
  themWarning: string | null;
  coachText: string;
  answerText: string;
  catchupText: string;
  /** Source names shown under the answer. */
  answerSources: string[];
  summaryText: string;
  followUpText: string;
  actionItems: ActionItem[];
  actionStatus: string;
  /** Held for the next answers, across calls. */
  screenText: string;
  busy: BusyState;
  /** Id under which the call is saved; empty until a call starts or opens. */
  callId: string;
  startTime: number;
  elapsedSec: number;
  /** Entries counted at the last automatic coach run. */
  autoCoachMark: number;
  /** The store refused the call on show, so it is held only on screen. */
  unsaved: boolean;
  /** At most twelve lines, newest first; runs on from call to call. */
  debugLines: readonly string[];
  /** The history as last read. */
  savedCalls: CallMeta[];
}

export type ReplyKind = 'coach' | 'answer' | 'catchup';

/** An intent for the call with the tag `call`; dropped once another call is on show. */
type ForCall<T> = T & { call: number };

export type CallIntent =
  | { type: 'start'; now: number }
  | { type: 'startPractice'; now: number }
  | { type: 'loadSaved'; record: SavedCall; elapsedSec: number }
  | { type: 'clear' }
  | ForCall<{ type: 'record'; channels: Channels }>
  | { type: 'end' }
  | ForCall<{ type: 'setChannels'; channels: Channels }>
  | ForCall<{ type: 'warnThem'; text: string | null }>
  | ForCall<{ type: 'appendEntry'; entry: TranscriptEntry }>
  | ForCall<{ type: 'showReply'; kind: 'coach' | 'catchup'; text: string }>
  | ForCall<{ type: 'showReply'; kind: 'answer'; text: string; sources: string[] }>
  | ForCall<{ type: 'showSummary'; summary: string }>
  | ForCall<{ type: 'showFollowUp'; text: string }>
  | ForCall<{ type: 'showActionItems'; items: ActionItem[] }>
  | ForCall<{ type: 'showActionStatus'; text: string }>
  | ForCall<{ type: 'saveOutcome'; saved: boolean }>
  | { type: 'taskStarted'; task: Exclude<BusyState, 'none'> }
  | { type: 'taskEnded' }
  | { type: 'keepScreenText'; text: string }
  | { type: 'tick'; now: number }
  | { type: 'coachMarked'; count: number }
  | { type: 'logDebug'; line: string }
  | { type: 'listSaved'; rows: CallMeta[] };

type ResetIntent = Extract<CallIntent, { type: 'start' | 'startPractice' | 'loadSaved' | 'clear' }>['type'];

const NO_CHANNELS: Channels = { you: false, them: false };

export function initialCallState(now: number, savedCalls: CallMeta[]): CallState {
  return {
    call: 0,
    entries: [],
    recording: false,
    channels: NO_CHANNELS,
    themWarning: null,
    coachText: '',
    answerText: '',
    catchupText: '',
    answerSources: [],
    summaryText: '',
    followUpText: '',
    actionItems: [],
    actionStatus: '',
    screenText: '',
    busy: 'none',
    callId: '',
    startTime: now,
    elapsedSec: 0,
    autoCoachMark: 0,
    unsaved: false,
    debugLines: [],
    savedCalls,
  };
}

const EMPTY_CALL = initialCallState(0, []);

const REPLIES = ['coachText', 'answerText', 'catchupText'] as const;
const ACTIONS = ['actionItems', 'actionStatus'] as const;
const START_CLEARS = ['entries', ...REPLIES, 'summaryText', 'followUpText', ...ACTIONS, 'autoCoachMark', 'elapsedSec'] as const;

/**
 * What each reset empties; every field not listed (and not set by the reset itself) is kept. A
 * start keeps the screen text, the answer's sources, the debug log and the busy state.
 */
const CLEARED_BY: Record<ResetIntent, readonly (keyof CallState)[]> = {
  start: START_CLEARS,
  startPractice: [...START_CLEARS, 'answerSources'],
  loadSaved: [...REPLIES, ...ACTIONS],
  clear: ['entries', ...REPLIES, 'summaryText', 'followUpText', ...ACTIONS],
};

/** Puts another call on show: a new tag, the reset's fields emptied, then its own values. */
function replaceCall(state: CallState, reset: ResetIntent, values: Partial<CallState> = {}): CallState {
  const emptied = Object.fromEntries(CLEARED_BY[reset].map((field) => [field, EMPTY_CALL[field]]));
  return { ...state, ...emptied, ...values, call: state.call + 1, unsaved: false };
}

function startedAt(now: number): Partial<CallState> {
  return { startTime: now, callId: String(now) };
}

/** The state with one field set; the same object when the field already holds the value, so nothing redraws. */
function withField<K extends keyof CallState>(state: CallState, field: K, value: CallState[K]): CallState {
  return state[field] === value ? state : { ...state, [field]: value };
}

export function isCurrentCall(state: CallState, call: number): boolean {
  return call === state.call;
}

/** The state after `intent`; the same object when the intent changes nothing. */
export function perform(state: CallState, intent: CallIntent): CallState {
  if ('call' in intent && !isCurrentCall(state, intent.call)) return state;
  switch (intent.type) {
    case 'start':
      return replaceCall(state, 'start', startedAt(intent.now));
    case 'startPractice':
      return replaceCall(state, 'startPractice', {
        ...startedAt(intent.now),
        recording: true,
        channels: { you: true, them: true },
        themWarning: null,
      });
    case 'loadSaved':
      return replaceCall(state, 'loadSaved', {
        entries: intent.record.entries,
        summaryText: intent.record.summary,
        followUpText: intent.record.followUp,
        callId: intent.record.id,
        startTime: intent.record.startedAt,
        elapsedSec: intent.elapsedSec,
      });
    case 'clear':
      return replaceCall(state, 'clear');
    case 'record':
      return { ...state, recording: true, channels: intent.channels };
    case 'end':
      return { ...state, recording: false, channels: NO_CHANNELS };
    case 'setChannels':
      return withField(state, 'channels', intent.channels);
    case 'warnThem':
      return withField(state, 'themWarning', intent.text);
    case 'appendEntry':
      return { ...state, entries: [...state.entries, intent.entry] };
    case 'showReply':
      if (intent.kind === 'answer') return { ...state, answerText: intent.text, answerSources: intent.sources };
      return withField(state, intent.kind === 'coach' ? 'coachText' : 'catchupText', intent.text);
    case 'showSummary':
      return withField(state, 'summaryText', intent.summary);
    case 'showFollowUp':
      return withField(state, 'followUpText', intent.text);
    case 'showActionItems':
      return withField(state, 'actionItems', intent.items);
    case 'showActionStatus':
      return withField(state, 'actionStatus', intent.text);
    case 'saveOutcome':
      return withField(state, 'unsaved', !intent.saved);
    case 'taskStarted':
      return withField(state, 'busy', intent.task);
    case 'taskEnded':
      return withField(state, 'busy', 'none');
    case 'keepScreenText':
      return withField(state, 'screenText', intent.text);
    case 'tick':
      return withField(state, 'elapsedSec', Math.floor((intent.now - state.startTime) / 1000));
    case 'coachMarked':
      return withField(state, 'autoCoachMark', intent.count);
    case 'logDebug':
      return { ...state, debugLines: pushDebugLine(state.debugLines, intent.line) };
    case 'listSaved':
      return withField(state, 'savedCalls', intent.rows);
  }
}
