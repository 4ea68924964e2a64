// Keeps the call that records in the record store as it goes: one kept call per call, from its start
// until a save replaces it or another call is put on show (it then waits for the next start).
//
//   const kept = useKeptCall(call, services, profileMirror, setStatus);
//   await kept.of(tag)?.saveWith((alongside) => services.saveSession(record, alongside));

import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { CALL_KEPT_EVENT } from '../bridge/shell';
import { KeptCall, STATUS_KEPT_AGAIN, keptFailedStatus } from './keptCall';
import type { MeetingServices } from './services';
import type { CallStateOwner } from './useCallState';
import { useMirror } from './useMirror';

export function useKeptCall(
  call: CallStateOwner,
  services: Pick<MeetingServices, 'records' | 'locks' | 'now' | 'emitEvent'>,
  profileMirror: MutableRefObject<string>,
  setStatus: (status: string) => void,
): { of: (forCall: number) => KeptCall | null; failing: boolean } {
  const live = useRef<{ call: number; kept: KeptCall } | null>(null);
  /** True while the store refuses the writes of the live call. */
  const [failing, setFailing] = useState(false);
  // Read when a write fails: a new function from the caller must not start another kept call.
  const statusMirror = useMirror(setStatus);

  useEffect(() => {
    const follow = () => {
      const state = call.get();
      if (live.current && !call.isCurrent(live.current.call)) {
        void live.current.kept.leave();
        live.current = null;
      }
      if (!live.current && state.recording) {
        const kept = new KeptCall(
          { id: state.callId, startedAt: state.startTime, profileId: () => profileMirror.current },
          {
            records: services.records,
            locks: services.locks,
            now: services.now,
            onWriteFailed: (error) => {
              setFailing(true);
              statusMirror.current(keptFailedStatus(error));
            },
            onWriteResumed: () => {
              setFailing(false);
              statusMirror.current(STATUS_KEPT_AGAIN);
            },
            // The shell's page about a window that stopped reloading says whether a call was kept.
            onKept: (kept) => void services.emitEvent(CALL_KEPT_EVENT, kept),
          },
        );
        live.current = { call: state.call, kept };
        setFailing(false);
      }
      live.current?.kept.update(state.entries);
    };
    const stop = call.subscribe(follow);
    return () => {
      stop();
      void live.current?.kept.leave();
      live.current = null;
    };
  }, [call, services, profileMirror, statusMirror]);

  const of = useCallback((forCall: number) => (live.current?.call === forCall ? live.current.kept : null), []);
  return useMemo(() => ({ of, failing }), [of, failing]);
}
