// The live meeting controller: starts and ends calls over the two capture channels
// (`useCaptureChannels`), and summarises the ended call and saves it (`useCallSaving`).
//
//   const meeting = useMeetingController({ services, apiKey, profileId, glossary, llmProviderId,
//                                          sttProviderId, setStatus, openSettings });
//   <button onClick={meeting.startCall}>Start Call</button>
//   meeting.call.perform({ type: 'clear' });   // "＋ New call": other hooks change the call by intents
//
// It owns the window's call state (`meeting.state` to draw, `meeting.call` to read it at once and
// perform intents). Every asynchronous result (a transcription, a capture, a summary) is tagged with
// the call it belongs to: a result whose call is no longer the current one is dropped, and the
// captures stop whenever another call is put on show.

import { useCallback, useEffect, useRef } from 'react';
import type { Speaker } from '../types';
import { errorMessage } from '../lib/errorMessage';
import { notSavedStatus } from './callSave';
import { initialCallState } from './callState';
import { debugLine } from './debugLog';
import { makeEntry, transcriptText } from './entries';
import { missingKey } from './keyRule';
import type { MeetingServices } from './services';
import { STATUS_STARTING, startStatus, themStep, trackUrl, youStep } from './startPlan';
import { useCallClock } from './useCallClock';
import { useCallSaving } from './useCallSaving';
import { useCallState } from './useCallState';
import { useCaptureChannels } from './useCaptureChannels';
import { useMirror } from './useMirror';
import { useOverlayRule } from './useOverlayRule';

export interface MeetingControllerArgs {
  services: MeetingServices;
  apiKey: string;
  profileId: string;
  glossary: string;
  llmProviderId: string;
  sttProviderId: string;
  setStatus: (status: string) => void;
  openSettings: () => void;
}

export const STATUS_NO_SPEECH = 'Call ended (no speech captured).';
export const STATUS_SUMMARISING = 'Generating summary…';
export const STATUS_SAVED = 'Summary ready. Saved to history.';

export function useMeetingController(args: MeetingControllerArgs) {
  const { services, setStatus, openSettings } = args;

  const [state, call] = useCallState(() => initialCallState(services.now(), services.listSessions()));

  const transcriptScroll = useRef<HTMLElement | null>(null);
  const starting = useRef(false);

  const apiKeyMirror = useMirror(args.apiKey);
  const profileMirror = useMirror(args.profileId);
  const glossaryMirror = useMirror(args.glossary);
  const llmMirror = useMirror(args.llmProviderId);
  const sttMirror = useMirror(args.sttProviderId);

  const saving = useCallSaving({ call, state, services, profileMirror, setStatus });
  const { currentSnapshot, storeCall, holdUntilSummarised } = saving;

  const tick = useCallback(() => call.perform({ type: 'tick', now: services.now() }), [call, services]);
  useCallClock(state.recording, tick);
  const isRecording = useCallback(() => call.get().recording, [call]);
  useOverlayRule(services, isRecording);

  useEffect(() => {
    const scroller = transcriptScroll.current;
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
  }, [state.entries]);

  const debugLog = useCallback(
    (message: string) => {
      services.consoleLog('[Quillory]', message);
      call.perform({ type: 'logDebug', line: debugLine(message, new Date(services.now())) });
    },
    [services, call],
  );

  /** Appends to the live entry list of the call `forCall`, while it is on show. */
  const appendEntry = useCallback(
    (speaker: Speaker, text: string, forCall: number) => {
      call.perform({ type: 'appendEntry', entry: makeEntry(speaker, text), call: forCall });
    },
    [call],
  );

  const channels = useCaptureChannels({
    call,
    recording: state.recording,
    services,
    apiKeyMirror,
    glossaryMirror,
    setStatus,
    debugLog,
    appendEntry,
  });
  const { openYou, openThem, youLost, closeChannels } = channels;

  const sendUsagePing = useCallback(
    (reason: string) => {
      try {
        void services.sendUsagePing(trackUrl(services.cloudBase(), reason)).catch(() => undefined);
      } catch {
        // The usage request never affects the call.
      }
    },
    [services],
  );

  const startCall = useCallback(async () => {
    if (starting.current || call.get().recording) return;
    if (missingKey(apiKeyMirror.current, llmMirror.current, sttMirror.current)) {
      openSettings();
      return;
    }
    starting.current = true;
    try {
      if (services.usesHostedService()) await services.ensureSession().catch(() => undefined);
      call.perform({ type: 'start', now: services.now() });
      const started = call.current();
      setStatus(STATUS_STARTING);
      let statusSoFar = STATUS_STARTING;

      const mic = await openYou(started);
      if (!mic) return;
      const you = youStep(mic);
      if (you.debug) debugLog(you.debug);
      if (you.status) {
        statusSoFar = you.status;
        setStatus(you.status);
      }

      call.perform({ type: 'warnThem', text: null, call: started });
      const capture = await openThem(started);
      if (!capture) return;
      const them = themStep(capture);
      debugLog(them.debug);
      if (them.trackReason !== null) {
        sendUsagePing(them.trackReason);
        call.perform({ type: 'warnThem', text: them.themWarning, call: started });
      }

      // The microphone may have been given up while the other party's capture opened.
      const youLostStatus = you.on ? youLost() : null;
      if (youLostStatus !== null) {
        statusSoFar = youLostStatus;
        setStatus(statusSoFar);
      }
      const on = { you: you.on && youLostStatus === null, them: them.on };
      if (!on.you && !on.them) return;
      call.perform({ type: 'record', channels: on, call: started });
      void services.emitEvent('hud:clear', null);
      void services.showOverlay(!services.hasFocus());
      setStatus(startStatus(on, statusSoFar));
    } finally {
      starting.current = false;
    }
  }, [
    call,
    apiKeyMirror,
    llmMirror,
    sttMirror,
    openSettings,
    services,
    setStatus,
    openYou,
    openThem,
    youLost,
    debugLog,
    sendUsagePing,
  ]);

  const endCall = useCallback(async () => {
    if (!call.get().recording) return;
    closeChannels();
    call.perform({ type: 'end' });
    void services.showOverlay(false);
    if (services.usesHostedService()) void services.ensureSession().catch(() => undefined);

    const ending = call.current();
    const ended = currentSnapshot();
    const transcript = transcriptText(ended.entries);
    if (transcript === '') {
      setStatus(STATUS_NO_SPEECH);
      return;
    }
    // Late transcriptions of this call still join it while it stays the window's call.
    const entriesToSave = () => (call.isCurrent(ending) ? call.get().entries : ended.entries);
    const save = (summary: string) => storeCall({ ...ended, entries: entriesToSave() }, summary, '', ending);

    call.perform({ type: 'taskStarted', task: 'summary' });
    setStatus(STATUS_SUMMARISING);
    const release = holdUntilSummarised(save);
    try {
      let summary: string;
      try {
        summary = await services.summarizeCall(transcript, apiKeyMirror.current.trim(), ended.profileId);
      } catch (error) {
        const summaryError = errorMessage(error);
        setStatus(summaryError);
        try {
          await save('');
        } catch (saveError) {
          setStatus(`${summaryError} — ${notSavedStatus(saveError)}`);
        }
        return;
      }
      const stillShown = call.isCurrent(ending);
      call.perform({ type: 'showSummary', summary, call: ending });
      try {
        await save(summary);
        if (stillShown) setStatus(STATUS_SAVED);
      } catch (saveError) {
        setStatus(notSavedStatus(saveError));
      }
    } finally {
      release();
      call.perform({ type: 'taskEnded' });
    }
  }, [call, closeChannels, services, storeCall, currentSnapshot, holdUntilSummarised, setStatus, apiKeyMirror]);

  return {
    /** The call as the view draws it. */
    state,
    /** The call's owner: its state at this moment and its intents. */
    call,
    micLevel: channels.micLevel,
    transcriptScroll,
    /** The settings the tasks read at the moment they run. */
    mirrors: { apiKey: apiKeyMirror, profileId: profileMirror },
    startCall,
    endCall,
    shareThemAudio: channels.shareThemAudio,
    appendEntry,
    debugLog,
    saveCurrentSession: saving.saveCurrentSession,
    saveAgain: saving.saveAgain,
  };
}

export type MeetingController = ReturnType<typeof useMeetingController>;
