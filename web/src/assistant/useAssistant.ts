// The coach, the answer and the catch-up: each runs its task on the transcript of the moment, fills
// its card and sends the reply to the overlay.
//
//   const assistant = useAssistant({ call: meeting.call, mirrors: meeting.mirrors, services, setStatus });
//   <button onClick={assistant.askAnswer}>Answer ⏎</button>
//
// A reply is kept only for the call it was asked in: one that lands after the next call started
// (or after the window moved to another call) is dropped. After End the call is still the window's,
// so a late reply still fills its card.

import { useCallback } from 'react';
import type { BusyState } from '../types';
import { errorMessage } from '../lib/errorMessage';
import { toGrounding } from '../retrieval/knowledgeStore';
import type { ReplyKind } from '../meeting/callState';
import { recentQuery, transcriptText } from '../meeting/entries';
import type { CallStateOwner } from '../meeting/useCallState';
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
  call: CallStateOwner;
  mirrors: { apiKey: Ref<string>; profileId: Ref<string> };
  setStatus: (status: string) => void;
}

export interface Assistant {
  runCoach: () => Promise<void>;
  askAnswer: () => Promise<void>;
  catchMeUp: () => Promise<void>;
}

export function useAssistant({ services, call, mirrors, setStatus }: AssistantArgs): Assistant {
  /**
   * Runs one task with its busy value; `task` returns the reply's delivery, which runs only while
   * the call it was asked in is on show.
   */
  const runTask = useCallback(
    async (busy: Exclude<BusyState, 'none'>, task: (askedIn: number) => Promise<(() => void) | void>) => {
      const askedIn = call.current();
      call.perform({ type: 'taskStarted', task: busy });
      try {
        const deliver = await task(askedIn);
        if (call.isCurrent(askedIn)) deliver?.();
      } catch (error) {
        if (call.isCurrent(askedIn)) setStatus(errorMessage(error));
      } finally {
        call.perform({ type: 'taskEnded' });
      }
    },
    [call, setStatus],
  );

  const key = useCallback(() => mirrors.apiKey.current.trim(), [mirrors.apiKey]);

  const showReply = useCallback(
    (kind: Exclude<ReplyKind, 'answer'>, reply: string, askedIn: number) => {
      call.perform({ type: 'showReply', kind, text: reply, call: askedIn });
      void services.emitEvent(kind === 'coach' ? 'hud:coach' : 'hud:catchup', reply);
    },
    [call, services],
  );

  const runCoach = useCallback(async () => {
    const { entries } = call.get();
    const transcript = transcriptText(entries);
    if (transcript.trim() === '') return;
    const query = recentQuery(entries);
    await runTask('suggest', async (askedIn) => {
      const grounding = toGrounding(services.searchDocs(query, COACH_PASSAGES));
      const reply = await services.suggestNextMove(transcript, key(), mirrors.profileId.current, grounding);
      return () => showReply('coach', reply, askedIn);
    });
  }, [call, runTask, services, key, mirrors.profileId, showReply]);

  const askAnswer = useCallback(async () => {
    const { entries, screenText } = call.get();
    const transcript = transcriptText(entries);
    if (transcript.trim() === '') {
      setStatus(STATUS_NOTHING_TO_ANSWER);
      return;
    }
    const query = recentQuery(entries);
    await runTask('answer', async (askedIn) => {
      setStatus(STATUS_ANSWERING);
      const grounding = toGrounding(services.searchDocs(query, ANSWER_PASSAGES));
      const request = screenText === '' ? { transcript, grounding } : { transcript, grounding, screenText };
      const reply = await services.answerQuestion(request, key(), mirrors.profileId.current);
      // The sources go up with the answer they belong to; a failed attempt keeps the old pair.
      return () => {
        call.perform({ type: 'showReply', kind: 'answer', text: reply, sources: answerSources(grounding, screenText), call: askedIn });
        void services.emitEvent('hud:answer', reply);
        setStatus(call.get().recording ? STATUS_LISTENING : '');
      };
    });
  }, [call, mirrors.profileId, runTask, setStatus, services, key]);

  const catchMeUp = useCallback(async () => {
    const transcript = transcriptText(call.get().entries);
    if (transcript.trim() === '') return;
    await runTask('catchup', async (askedIn) => {
      const reply = await services.catchUp(transcript, key());
      return () => showReply('catchup', reply, askedIn);
    });
  }, [call, runTask, services, key, showReply]);

  return { runCoach, askAnswer, catchMeUp };
}
