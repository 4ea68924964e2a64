// Test support for the trigger hooks: MainApp's part of the state in one hook, and task fakes whose
// replies the test settles.

import { useRef, useState } from 'react';
import type { BusyState, GroundingItem, HudEventName, KnowledgeDoc, TranscriptEntry } from '../src/types';
import { rankChunks } from '../src/retrieval/bm25';
import { chunkText } from '../src/retrieval/chunkText';
import { useMirror } from '../src/meeting/useMirror';
import type { AnswerContext } from '../src/assistant/tasks';
import type { TriggerServices } from '../src/assistant/triggerServices';
import { useAssistant } from '../src/assistant/useAssistant';
import { useAutoCoach } from '../src/assistant/useAutoCoach';
import { useAssistantShortcuts } from '../src/assistant/useAssistantShortcuts';

interface Pending {
  resolve: (reply: string) => void;
  reject: (error: Error) => void;
}

export interface FakeTasks extends TriggerServices {
  coachCalls: { transcript: string; key: string; profileId: string; grounding: GroundingItem[] }[];
  answerCalls: { request: AnswerContext; key: string; profileId: string }[];
  catchUpCalls: { transcript: string; key: string }[];
  events: { event: HudEventName; payload: string }[];
  /** Settles the oldest open task call. */
  reply: (text: string) => Promise<void>;
  fail: (message: string) => Promise<void>;
  docs: KnowledgeDoc[];
}

export function fakeTasks(): FakeTasks {
  const open: Pending[] = [];
  const call = () => new Promise<string>((resolve, reject) => open.push({ resolve, reject }));
  const settle = async (how: (p: Pending) => void) => {
    const pending = open.shift();
    if (!pending) throw new Error('no task call is waiting');
    how(pending);
    // Microtasks only, so the settling also works under fake timers.
    for (let turn = 0; turn < 5; turn += 1) await Promise.resolve();
  };
  const tasks: FakeTasks = {
    coachCalls: [],
    answerCalls: [],
    catchUpCalls: [],
    events: [],
    docs: [],
    suggestNextMove(transcript, key, profileId, grounding) {
      tasks.coachCalls.push({ transcript, key, profileId, grounding });
      return call();
    },
    answerQuestion(request, key, profileId) {
      tasks.answerCalls.push({ request, key, profileId });
      return call();
    },
    catchUp(transcript, key) {
      tasks.catchUpCalls.push({ transcript, key });
      return call();
    },
    searchDocs(query, count) {
      return rankChunks(query, tasks.docs.flatMap((doc) => chunkText(doc.name, doc.text)), count);
    },
    async emitEvent(event, payload) {
      tasks.events.push({ event, payload });
    },
    reply: (text) => settle((p) => p.resolve(text)),
    fail: (message) => settle((p) => p.reject(new Error(message))),
  };
  return tasks;
}

let entryCount = 0;
export function entry(speaker: TranscriptEntry['speaker'], text: string): TranscriptEntry {
  entryCount += 1;
  return { id: `${entryCount}-test`, t: entryCount, speaker, text };
}

/** The fields of MainApp that the triggers read and set, wired as MainApp wires them. */
export function useTriggerHarness(services: TriggerServices, initial: { apiKey?: string; profileId?: string } = {}) {
  const [busy, setBusy] = useState<BusyState>('none');
  const [status, setStatus] = useState('');
  const [coachText, setCoachText] = useState('');
  const [answerText, setAnswerText] = useState('');
  const [catchupText, setCatchupText] = useState('');
  const [answerSources, setAnswerSources] = useState<string[]>([]);
  const [recording, setRecording] = useState(false);
  const [autoCoach, setAutoCoach] = useState(true);
  const [screenText, setScreenText] = useState('');
  const liveEntries = useRef<readonly TranscriptEntry[]>([]);
  const autoCoachMark = useRef(0);
  const callGeneration = useRef(0);
  const mirrors = {
    apiKey: useMirror(initial.apiKey ?? ' gsk_test '),
    profileId: useMirror(initial.profileId ?? 'sales'),
    recording: useMirror(recording),
    busy: useMirror(busy),
    screenText: useMirror(screenText),
  };
  const assistant = useAssistant({
    services,
    liveEntries,
    callGeneration,
    mirrors,
    setBusy,
    setStatus,
    setCoachText,
    setAnswerText,
    setCatchupText,
    setAnswerSources,
  });
  useAutoCoach({ recording, autoCoach, liveEntries, autoCoachMark, busy: mirrors.busy, runCoach: assistant.runCoach });
  useAssistantShortcuts({ busy: mirrors.busy, askAnswer: assistant.askAnswer, catchMeUp: assistant.catchMeUp });

  return {
    ...assistant,
    state: { busy, status, coachText, answerText, catchupText, answerSources, recording, autoCoach },
    setRecording,
    setAutoCoach,
    setScreenText,
    setBusy,
    liveEntries,
    autoCoachMark,
    callGeneration,
  };
}
