// Saves the window's calls to history: the kept copy of the call that records, the save that replaces
// it, the summary view's retry, and the save of a call left unsaved when the window closes.
//
//   const saving = useCallSaving({ call, state, services, profileMirror, setStatus });
//   const release = saving.holdUntilSummarised(save);   // a close meanwhile saves without a summary
//   await saving.storeCall(saving.currentSnapshot(), summary, '', tag);

import { useCallback, useRef, useState, type MutableRefObject } from 'react';
import type { SavedCall } from '../types';
import type { RecordChange } from '../lib/recordStore';
import { STATUS_SAVED_NOW, notSavedStatus, saveCall, type CallSnapshot } from './callSave';
import type { CallState } from './callState';
import type { MeetingServices } from './services';
import type { CallStateOwner } from './useCallState';
import { useKeptCall } from './useKeptCall';
import { useAskBeforeUnload, useSaveOnClose } from './useSaveOnClose';

export interface CallSavingArgs {
  call: CallStateOwner;
  /** The call as drawn. */
  state: CallState;
  services: MeetingServices;
  profileMirror: MutableRefObject<string>;
  setStatus: (status: string) => void;
}

export function useCallSaving(args: CallSavingArgs) {
  const { call, state, services, profileMirror, setStatus } = args;

  const [summaryPending, setSummaryPending] = useState(false);
  /** While the summary of an ended call runs: saves that call with the given summary. */
  const pendingSave = useRef<((summary: string) => unknown) | null>(null);

  const kept = useKeptCall(call, services, profileMirror, setStatus);

  /** What a save of the call on show stores; a window that never had a call takes its start as id. */
  const currentSnapshot = useCallback((): CallSnapshot => {
    const { callId, startTime, entries } = call.get();
    return { id: callId === '' ? String(startTime) : callId, startTime, profileId: profileMirror.current, entries };
  }, [call, profileMirror]);

  /** Saves a call of the given tag, replacing its kept copy in the same write; storage errors reject. */
  const saveReplacingKept = useCallback(
    (snapshot: CallSnapshot, summary: string, followUp: string, forCall: number) => {
      const write = (alongside: readonly RecordChange[]) => saveCall(services, snapshot, summary, followUp, alongside);
      return kept.of(forCall)?.saveWith(write) ?? write([]);
    },
    [services, kept],
  );

  /** Saves a call of the given tag; a refusal marks the call unsaved while it is on show, and rejects. */
  const storeCall = useCallback(
    async (snapshot: CallSnapshot, summary: string, followUp: string, forCall: number) => {
      let saved: SavedCall | null;
      try {
        saved = await saveReplacingKept(snapshot, summary, followUp, forCall);
      } catch (error) {
        call.perform({ type: 'saveOutcome', saved: false, call: forCall });
        throw error;
      }
      if (saved) call.perform({ type: 'listSaved', rows: services.listSessions() });
      call.perform({ type: 'saveOutcome', saved: true, call: forCall });
      return saved;
    },
    [services, call, saveReplacingKept],
  );

  /** Stores the call the window holds now (the follow-up's save); storage errors reject. */
  const saveCurrentSession = useCallback(
    (summary: string, followUp: string) => storeCall(currentSnapshot(), summary, followUp, call.current()),
    [storeCall, currentSnapshot, call],
  );

  /** The summary view's retry of a refused save. */
  const saveAgain = useCallback(async () => {
    const { summaryText, followUpText } = call.get();
    try {
      await saveCurrentSession(summaryText, followUpText);
    } catch (error) {
      setStatus(notSavedStatus(error));
      return;
    }
    setStatus(STATUS_SAVED_NOW);
  }, [call, saveCurrentSession, setStatus]);

  /** Holds `save` of an ended call while its summary runs; the returned function lets it go. */
  const holdUntilSummarised = useCallback((save: (summary: string) => unknown) => {
    pendingSave.current = save;
    setSummaryPending(true);
    return () => {
      if (pendingSave.current !== save) return;
      pendingSave.current = null;
      setSummaryPending(false);
    };
  }, []);

  /** The window is closing: the call that records, or whose summary is pending, is saved as a failed summary leaves it. */
  const saveUnsavedCall = useCallback(async () => {
    if (call.get().recording) {
      await saveReplacingKept(currentSnapshot(), '', '', call.current());
      return;
    }
    await pendingSave.current?.('');
  }, [call, saveReplacingKept, currentSnapshot]);
  useSaveOnClose(services, state.recording || summaryPending, saveUnsavedCall);
  // A refused save or a kept call that cannot be written leaves the call in this page alone.
  useAskBeforeUnload(services, state.unsaved || (state.recording && kept.failing));

  return { currentSnapshot, storeCall, saveCurrentSession, saveAgain, holdUntilSummarised };
}
