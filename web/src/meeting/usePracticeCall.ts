// The practice call: plays the scripted conversation into the live transcript as if both channels
// recorded, with the demo document in the knowledge base, so the coach and the overlay can be seen
// at work without audio.
//
//   const practice = usePracticeCall({ meeting, services: services.meeting, knowledge, setDocs, setStatus,
//                                      runCoach: assistant.runCoach });
//   <TopBar onPlayDemo={practice.playDemo} … />
//
// The playback belongs to the practice call that started it: it stops at its next wake-up once that
// call has ended or been replaced, so no line of it reaches a later call.

import { useCallback, useEffect, useRef } from 'react';
import type { KnowledgeDoc } from '../types';
import { errorMessage } from '../lib/errorMessage';
import { listDocs, type KnowledgeStore } from '../retrieval/knowledgeStore';
import { addDemoDocOnce } from './demoDocument';
import { DEMO_SCRIPT, STATUS_DEMO_DONE, STATUS_DEMO_PLAYING } from './practiceScript';
import type { MeetingServices } from './services';
import type { MeetingController } from './useMeetingController';
import { useMirror } from './useMirror';

type PracticeMeeting = Pick<MeetingController, 'call' | 'appendEntry' | 'mirrors'>;

export interface PracticeCallArgs {
  meeting: PracticeMeeting;
  services: Pick<MeetingServices, 'emitEvent' | 'showOverlay' | 'hasFocus' | 'now'>;
  /** Where the demo document goes. */
  knowledge: KnowledgeStore;
  setDocs: (docs: KnowledgeDoc[]) => void;
  setStatus: (status: string) => void;
  /** The coach task; run once after the last line, whatever task is running. */
  runCoach: () => Promise<void>;
}

export interface PracticeCall {
  playDemo: () => void;
}

/** The demo runs without its document when that cannot be stored; the user is told why. */
async function addDemoDocument(knowledge: KnowledgeStore, setDocs: (docs: KnowledgeDoc[]) => void): Promise<string> {
  try {
    if (await addDemoDocOnce(knowledge)) setDocs(listDocs(knowledge));
    return '';
  } catch (error) {
    return `${STATUS_DEMO_PLAYING} (demo document not added: ${errorMessage(error)})`;
  }
}

export function usePracticeCall(args: PracticeCallArgs): PracticeCall {
  const { meeting, services, knowledge, setDocs, setStatus } = args;
  const { call, appendEntry } = meeting;
  const { apiKey: apiKeyMirror } = meeting.mirrors;
  const coach = useMirror(args.runCoach);
  const nextLine = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopPlayback = useCallback(() => {
    if (nextLine.current !== null) clearTimeout(nextLine.current);
    nextLine.current = null;
  }, []);

  useEffect(() => stopPlayback, [stopPlayback]);

  const finish = useCallback(() => {
    setStatus(STATUS_DEMO_DONE);
    if (apiKeyMirror.current.trim() !== '') void coach.current();
  }, [setStatus, apiKeyMirror, coach]);

  const playFrom = useCallback(
    (index: number, practice: number) => {
      const line = DEMO_SCRIPT[index];
      if (!line) {
        finish();
        return;
      }
      nextLine.current = setTimeout(() => {
        nextLine.current = null;
        if (!call.isCurrent(practice) || !call.get().recording) return;
        appendEntry(line.speaker, line.text, practice);
        playFrom(index + 1, practice);
      }, line.delayMs);
    },
    [finish, call, appendEntry],
  );

  const playDemo = useCallback(() => {
    if (call.get().recording) return;
    stopPlayback();
    call.perform({ type: 'startPractice', now: services.now() });
    const practice = call.current();
    void services.emitEvent('hud:clear', null);
    void services.showOverlay(!services.hasFocus());
    setStatus(STATUS_DEMO_PLAYING);
    void addDemoDocument(knowledge, setDocs).then((failure) => {
      if (failure !== '' && call.isCurrent(practice)) setStatus(failure);
    });
    playFrom(0, practice);
  }, [call, stopPlayback, knowledge, setDocs, services, setStatus, playFrom]);

  return { playDemo };
}
