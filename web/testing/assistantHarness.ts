// Test support for the trigger hooks: MainApp's part of the state in one hook, and task fakes whose
// replies the test settles.

import { useState } from 'react';
import type { GroundingItem, HudEventName, KnowledgeDoc, TranscriptEntry } from '../src/types';
import { rankChunks } from '../src/retrieval/bm25';
import { chunkText } from '../src/retrieval/chunkText';
import { initialCallState } from '../src/meeting/callState';
import { useCallState } from '../src/meeting/useCallState';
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

/** The triggers on a call state of their own, wired as MainApp wires them. */
export function useTriggerHarness(services: TriggerServices, initial: { apiKey?: string; profileId?: string } = {}) {
  const [call, owner] = useCallState(() => initialCallState(0, []));
  const [status, setStatus] = useState('');
  const [autoCoach, setAutoCoach] = useState(true);
  const mirrors = {
    apiKey: useMirror(initial.apiKey ?? ' gsk_test '),
    profileId: useMirror(initial.profileId ?? 'sales'),
  };
  const assistant = useAssistant({ services, call: owner, mirrors, setStatus });
  useAutoCoach({ recording: call.recording, autoCoach, call: owner, runCoach: assistant.runCoach });
  useAssistantShortcuts({ call: owner, askAnswer: assistant.askAnswer, catchMeUp: assistant.catchMeUp });

  return {
    ...assistant,
    state: { ...call, status, autoCoach },
    call: owner,
    say: (...entries: TranscriptEntry[]) =>
      entries.forEach((said) => owner.perform({ type: 'appendEntry', entry: said, call: owner.current() })),
    setRecording: (on: boolean) =>
      owner.perform(on ? { type: 'record', channels: { you: true, them: true }, call: owner.current() } : { type: 'end' }),
    setAutoCoach,
    setScreenText: (text: string) => owner.perform({ type: 'keepScreenText', text }),
  };
}
