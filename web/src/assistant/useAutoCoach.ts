// The automatic coach: every 18 s while a call records with "Auto" on, a coach run once at least two
// entries have arrived since the last automatic run and no task is running.
//
//   useAutoCoach({ recording: meeting.state.recording, autoCoach, call: meeting.call, runCoach });
//
// The period starts afresh whenever recording begins or "Auto" is switched on, so a call's first
// run comes 18 s after it starts at the earliest.

import { useEffect } from 'react';
import type { CallStateOwner } from '../meeting/useCallState';
import { useMirror } from '../meeting/useMirror';

export const AUTO_COACH_PERIOD_MS = 18_000;
export const AUTO_COACH_NEW_ENTRIES = 2;

export interface AutoCoachArgs {
  recording: boolean;
  autoCoach: boolean;
  call: CallStateOwner;
  runCoach: () => Promise<void>;
}

export function useAutoCoach({ recording, autoCoach, call, runCoach }: AutoCoachArgs): void {
  const coach = useMirror(runCoach);

  useEffect(() => {
    if (!recording || !autoCoach) return;
    const timer = setInterval(() => {
      const { entries, autoCoachMark, busy } = call.get();
      const count = entries.length;
      if (count < autoCoachMark + AUTO_COACH_NEW_ENTRIES || busy !== 'none') return;
      // Moved before the run, so a failed run is not repeated on the same entries.
      call.perform({ type: 'coachMarked', count });
      void coach.current();
    }, AUTO_COACH_PERIOD_MS);
    return () => clearInterval(timer);
  }, [recording, autoCoach, call, coach]);
}
