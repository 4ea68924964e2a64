// The automatic coach: every 18 s while a call records with "Auto" on, a coach run once at least two
// entries have arrived since the last automatic run and no task is running.
//
//   useAutoCoach({ recording, autoCoach, liveEntries, autoCoachMark, busy: mirrors.busy, runCoach });
//
// The period starts afresh whenever recording begins or "Auto" is switched on, so a call's first
// run comes 18 s after it starts at the earliest.

import { useEffect, type MutableRefObject } from 'react';
import type { BusyState, TranscriptEntry } from '../types';
import { useMirror } from '../meeting/useMirror';

export const AUTO_COACH_PERIOD_MS = 18_000;
export const AUTO_COACH_NEW_ENTRIES = 2;

export interface AutoCoachArgs {
  recording: boolean;
  autoCoach: boolean;
  liveEntries: { readonly current: readonly TranscriptEntry[] };
  autoCoachMark: MutableRefObject<number>;
  busy: { readonly current: BusyState };
  runCoach: () => Promise<void>;
}

export function useAutoCoach({ recording, autoCoach, liveEntries, autoCoachMark, busy, runCoach }: AutoCoachArgs): void {
  const coach = useMirror(runCoach);

  useEffect(() => {
    if (!recording || !autoCoach) return;
    const timer = setInterval(() => {
      const count = liveEntries.current.length;
      if (count < autoCoachMark.current + AUTO_COACH_NEW_ENTRIES || busy.current !== 'none') return;
      // Moved before the run, so a failed run is not repeated on the same entries.
      autoCoachMark.current = count;
      void coach.current();
    }, AUTO_COACH_PERIOD_MS);
    return () => clearInterval(timer);
  }, [recording, autoCoach, liveEntries, autoCoachMark, busy, coach]);
}
