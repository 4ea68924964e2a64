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

type MeetingState = Pick<MeetingController, 'state' | 'call' | 'mirrors'>;

export interface AssistantTriggersArgs {
  meeting: MeetingState;
  autoCoach: boolean;
  setStatus: (status: string) => void;
  /** The tasks, the knowledge search the coach and answers are grounded in, and the bridge. */
  services: TriggerServices;
}

export function useAssistantTriggers({ meeting, autoCoach, setStatus, services }: AssistantTriggersArgs): Assistant {
  const { call } = meeting;
  const assistant = useAssistant({ services, call, mirrors: meeting.mirrors, setStatus });
  useAutoCoach({ recording: meeting.state.recording, autoCoach, call, runCoach: assistant.runCoach });
  useAssistantShortcuts({ call, askAnswer: assistant.askAnswer, catchMeUp: assistant.catchMeUp });
  return assistant;
}
