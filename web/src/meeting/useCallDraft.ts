// Keeps the call that records in the record store as it goes: a draft per call, from its start
// until a save replaces it or another call is put on show (the draft then waits for the next start).
//
//   const draft = useCallDraft(call, services, profileMirror, setStatus);
//   await draft.of(tag)?.saveWith((alongside) => services.saveSession(record, alongside));

import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { CALL_KEPT_EVENT } from '../bridge/shell';
import { CallDraft, draftFailedStatus } from './callDraft';
import type { MeetingServices } from './services';
import type { CallStateOwner } from './useCallState';
import { useMirror } from './useMirror';

export function useCallDraft(
  call: CallStateOwner,
  services: Pick<MeetingServices, 'records' | 'locks' | 'now' | 'emitEvent'>,
  profileMirror: MutableRefObject<string>,
  setStatus: (status: string) => void,
): { of: (forCall: number) => CallDraft | null; failing: boolean } {
  const live = useRef<{ call: number; draft: CallDraft } | null>(null);
  /** True once the store refused a write of the live draft. */
  const [failing, setFailing] = useState(false);
  // Read when a write fails: a new function from the caller must not start another draft.
  const statusMirror = useMirror(setStatus);

  useEffect(() => {
    const follow = () => {
      const state = call.get();
      if (live.current && !call.isCurrent(live.current.call)) {
        void live.current.draft.leave();
        live.current = null;
      }
      if (!live.current && state.recording) {
        const draft = new CallDraft(
          { id: state.callId, startedAt: state.startTime, profileId: () => profileMirror.current },
          {
            records: services.records,
            locks: services.locks,
            now: services.now,
            onWriteFailed: (error) => {
              setFailing(true);
              statusMirror.current(draftFailedStatus(error));
            },
            // The shell's page about a window that stopped reloading says whether a call was kept.
            onKept: (kept) => void services.emitEvent(CALL_KEPT_EVENT, kept),
          },
        );
        live.current = { call: state.call, draft };
        setFailing(false);
      }
      live.current?.draft.update(state.entries);
    };
    const stop = call.subscribe(follow);
    return () => {
      stop();
      void live.current?.draft.leave();
      live.current = null;
    };
  }, [call, services, profileMirror, statusMirror]);

  const of = useCallback((forCall: number) => (live.current?.call === forCall ? live.current.draft : null), []);
  return useMemo(() => ({ of, failing }), [of, failing]);
}
