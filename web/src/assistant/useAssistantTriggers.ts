// The assistant triggers of the main window in one hook: the three tasks, the automatic coach and
// the two shortcuts, fed by the live meeting controller's state and mirrors.
//
//   const assistant = useAssistantTriggers({ meeting, autoCoach, setStatus, services: services.triggers });
//   <CoachPane onAnswer={assistant.askAnswer} onCatchUp={assistant.catchMeUp} … />

import type { MeetingController } from '../meeting/useMeetingController';
import type { TriggerServices } from './triggerServices';
import { useAssistant, type Assistant } from './useAssistant';
import { useAssistantShortcuts } from './useAssistantShortcuts';
import { useAutoCoach } from './useAutoCoach';

type MeetingState = Pick<
  MeetingController,
  | 'recording'
  | 'liveEntries'
  | 'callGeneration'
  | 'autoCoachMark'
  | 'mirrors'
  | 'setBusy'
  | 'setCoachText'
  | 'setAnswerText'
  | 'setCatchupText'
  | 'setAnswerSources'
>;

export interface AssistantTriggersArgs {
  meeting: MeetingState;
  autoCoach: boolean;
  setStatus: (status: string) => void;
  /** The tasks, the knowledge search the coach and answers are grounded in, and the bridge. */
  services: TriggerServices;
}

export function useAssistantTriggers({ meeting, autoCoach, setStatus, services }: AssistantTriggersArgs): Assistant {
  const assistant = useAssistant({ ...meeting, services, setStatus });
  useAutoCoach({
    recording: meeting.recording,
    autoCoach,
    liveEntries: meeting.liveEntries,
    autoCoachMark: meeting.autoCoachMark,
    busy: meeting.mirrors.busy,
    runCoach: assistant.runCoach,
  });
  useAssistantShortcuts({ busy: meeting.mirrors.busy, askAnswer: assistant.askAnswer, catchMeUp: assistant.catchMeUp });
  return assistant;
}
