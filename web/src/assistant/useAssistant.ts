// The coach, the answer and the catch-up: each runs its task on the transcript of the moment, fills
// its card and sends the reply to the overlay.
//
//   const assistant = useAssistant({ ...meeting, services, setStatus });
//   <button onClick={assistant.askAnswer}>Answer ⏎</button>
//
// A reply is kept only for the call it was asked in: one that lands after the next call started
// (or after the window moved to another call) is dropped. After End the call is still the window's,
// so a late reply still fills its card.

import { useCallback, type MutableRefObject } from 'react';
import type { BusyState, TranscriptEntry } from '../types';
import { errorMessage } from '../lib/errorMessage';
import { toGrounding } from '../retrieval/knowledgeStore';
import { recentQuery, transcriptText } from '../meeting/entries';
import { answerSources } from './answerSources';
import type { TriggerServices } from './triggerServices';

export const COACH_PASSAGES = 3;
export const ANSWER_PASSAGES = 4;
export const STATUS_NOTHING_TO_ANSWER = 'Nothing captured yet to answer from.';
export const STATUS_ANSWERING = 'Answering the question just asked…';
export const STATUS_LISTENING = 'Listening…';

type Ref<T> = { readonly current: T };

export interface AssistantArgs {
  services: TriggerServices;
  liveEntries: Ref<readonly TranscriptEntry[]>;
  callGeneration: Ref<number>;
  mirrors: {
    apiKey: Ref<string>;
    profileId: Ref<string>;
    recording: Ref<boolean>;
    busy: MutableRefObject<BusyState>;
    screenText: Ref<string>;
  };
  setBusy: (busy: BusyState) => void;
  setStatus: (status: string) => void;
  setCoachText: (text: string) => void;
  setAnswerText: (text: string) => void;
  setCatchupText: (text: string) => void;
  setAnswerSources: (sources: string[]) => void;
}

export interface Assistant {
  runCoach: () => Promise<void>;
  askAnswer: () => Promise<void>;
  catchMeUp: () => Promise<void>;
}

export function useAssistant(args: AssistantArgs): Assistant {
  const { services, liveEntries, callGeneration, mirrors, setBusy, setStatus } = args;
  const { setCoachText, setAnswerText, setCatchupText, setAnswerSources } = args;

  // The mirror is written at once too, so a second trigger in the same frame finds the task running.
  const markBusy = useCallback(
    (value: BusyState) => {
      mirrors.busy.current = value;
      setBusy(value);
    },
    [mirrors.busy, setBusy],
  );

  /** Runs one task with its busy value; the reply is handed on only while its call is current. */
  const runTask = useCallback(
    async (busy: BusyState, task: () => Promise<(() => void) | void>) => {
      const generation = callGeneration.current;
      markBusy(busy);
      try {
        const deliver = await task();
        if (generation === callGeneration.current) deliver?.();
      } catch (error) {
        if (generation === callGeneration.current) setStatus(errorMessage(error));
      } finally {
        markBusy('none');
      }
    },
    [callGeneration, markBusy, setStatus],
  );

  const key = useCallback(() => mirrors.apiKey.current.trim(), [mirrors.apiKey]);

  const runCoach = useCallback(async () => {
    const transcript = transcriptText(liveEntries.current);
    if (transcript.trim() === '') return;
    const query = recentQuery(liveEntries.current);
    await runTask('suggest', async () => {
      const grounding = toGrounding(services.searchDocs(query, COACH_PASSAGES));
      const reply = await services.suggestNextMove(transcript, key(), mirrors.profileId.current, grounding);
      return () => {
        setCoachText(reply);
        void services.emitEvent('hud:coach', reply);
      };
    });
  }, [liveEntries, runTask, services, key, mirrors.profileId, setCoachText]);

  const askAnswer = useCallback(async () => {
    const transcript = transcriptText(liveEntries.current);
    if (transcript.trim() === '') {
      setStatus(STATUS_NOTHING_TO_ANSWER);
      return;
    }
    const query = recentQuery(liveEntries.current);
    const screenText = mirrors.screenText.current;
    await runTask('answer', async () => {
      setStatus(STATUS_ANSWERING);
      const grounding = toGrounding(services.searchDocs(query, ANSWER_PASSAGES));
      const request = screenText === '' ? { transcript, grounding } : { transcript, grounding, screenText };
      const reply = await services.answerQuestion(request, key(), mirrors.profileId.current);
      // The sources go up with the answer they belong to; a failed attempt keeps the old pair.
      return () => {
        setAnswerText(reply);
        setAnswerSources(answerSources(grounding, screenText));
        void services.emitEvent('hud:answer', reply);
        setStatus(mirrors.recording.current ? STATUS_LISTENING : '');
      };
    });
  }, [liveEntries, mirrors, runTask, setStatus, services, key, setAnswerText, setAnswerSources]);

  const catchMeUp = useCallback(async () => {
    const transcript = transcriptText(liveEntries.current);
    if (transcript.trim() === '') return;
    await runTask('catchup', async () => {
      const reply = await services.catchUp(transcript, key());
      return () => {
        setCatchupText(reply);
        void services.emitEvent('hud:catchup', reply);
      };
    });
  }, [liveEntries, runTask, services, key, setCatchupText]);

  return { runCoach, askAnswer, catchMeUp };
}
