// The live meeting controller: starts and ends calls, runs both capture channels through their
// segmenters and the speech-to-text provider into one transcript, and summarises and saves the call.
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

import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import type { SavedCall, Speaker } from '../types';
import type { RecordChange } from '../lib/recordStore';
import type { CaptureResult, ThemWatch } from '../capture/types';
import { errorMessage } from '../lib/errorMessage';
import { STATUS_SAVED_NOW, notSavedStatus, saveCall, type CallSnapshot } from './callSave';
import { initialCallState } from './callState';
import { debugLine } from './debugLog';
import { microphoneErrorText } from '../lib/plainErrors';
import { makeEntry, transcriptText } from './entries';
import { missingKey } from './keyRule';
import type { MeetingServices, Segmenter } from './services';
import { STATUS_BOTH, STATUS_STARTING, startStatus, themStep, trackUrl, youStep } from './startPlan';
import { THEM_WARNING_RESHARE_FAILED, THEM_WARNING_UNAVAILABLE } from './themWarning';
import { useCallClock } from './useCallClock';
import { useKeptCall } from './useKeptCall';
import { useCallState } from './useCallState';
import { useMirror } from './useMirror';
import { useOverlayRule } from './useOverlayRule';
import { useAskBeforeUnload, useSaveOnClose } from './useSaveOnClose';
import { vocabularyPrompt } from './vocabulary';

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

export const STATUS_THEM_ONLY = 'Recording — Them only';
export const STATUS_NO_SPEECH = 'Call ended (no speech captured).';
export const STATUS_SUMMARISING = 'Generating summary…';
export const STATUS_SAVED = 'Summary ready. Saved to history.';
export const STATUS_RESHARING = 'Re-opening the share picker…';

const SEGMENT_OPTIONS = { intervalMs: 10_000, silenceMs: 700 };

function stopTracks(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((track) => track.stop());
}

function replaceSegmenter(slot: MutableRefObject<Segmenter | null>, next: Segmenter | null): void {
  slot.current?.stop();
  slot.current = next;
}

export function useMeetingController(args: MeetingControllerArgs) {
  const { services, setStatus, openSettings } = args;

  const [state, call] = useCallState(() => initialCallState(services.now(), services.listSessions()));
  const [micLevel, setMicLevel] = useState(0);
  const [summaryPending, setSummaryPending] = useState(false);

  const youSegmenter = useRef<Segmenter | null>(null);
  const themSegmenter = useRef<Segmenter | null>(null);
  const themWatch = useRef<ThemWatch | null>(null);
  const youWatch = useRef<{ stop(): void } | null>(null);
  const youLostStatus = useRef('');
  const transcriptScroll = useRef<HTMLElement | null>(null);
  const starting = useRef(false);
  /** While the summary of an ended call runs: saves that call with the given summary. */
  const pendingSave = useRef<((summary: string) => unknown) | null>(null);

  const apiKeyMirror = useMirror(args.apiKey);
  const profileMirror = useMirror(args.profileId);
  const glossaryMirror = useMirror(args.glossary);
  const llmMirror = useMirror(args.llmProviderId);
  const sttMirror = useMirror(args.sttProviderId);

  const kept = useKeptCall(call, services, profileMirror, setStatus);

  const tick = useCallback(() => call.perform({ type: 'tick', now: services.now() }), [call, services]);
  useCallClock(state.recording, tick);
  const isRecording = useCallback(() => call.get().recording, [call]);
  useOverlayRule(services, isRecording);

  useEffect(() => {
    const scroller = transcriptScroll.current;
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
  }, [state.entries]);

  // Between calls, so that the next call's microphone finds its graph ready.
  useEffect(() => {
    if (!state.recording) services.prepareCapture();
  }, [state.recording, services]);

  const stopCaptures = useCallback(() => {
    themWatch.current?.stop();
    themWatch.current = null;
    youWatch.current?.stop();
    youWatch.current = null;
    replaceSegmenter(youSegmenter, null);
    replaceSegmenter(themSegmenter, null);
  }, []);

  // The captures belong to the call they were opened for: whoever puts another call on show
  // (a start, the practice call, an opened or a new call) stops them.
  useEffect(() => {
    let shown = call.current();
    const stopWatching = call.subscribe(() => {
      if (call.current() === shown) return;
      shown = call.current();
      stopCaptures();
    });
    return () => {
      stopWatching();
      stopCaptures();
    };
  }, [call, stopCaptures]);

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

  const transcribeSegment = useCallback(
    (speaker: Speaker, segment: Blob, forCall: number) => {
      if (!call.isCurrent(forCall)) return;
      const prompt = vocabularyPrompt(glossaryMirror.current, call.get().entries);
      services
        .transcribe(segment, apiKeyMirror.current.trim(), prompt)
        .then((text) => {
          if (!call.isCurrent(forCall) || text === '') return;
          debugLog(`✓ ${speaker}: "${text.slice(0, 44)}"`);
          appendEntry(speaker, text, forCall);
        })
        .catch((error: unknown) => {
          if (!call.isCurrent(forCall)) return;
          const message = errorMessage(error);
          debugLog(`✗ ${speaker} ERROR: ${message}`);
          setStatus(message);
        });
    },
    [call, glossaryMirror, services, apiKeyMirror, debugLog, appendEntry, setStatus],
  );

  const makeSegmenter = useCallback(
    (speaker: Speaker, forCall: number): Segmenter =>
      services.createSegmenter({
        ...SEGMENT_OPTIONS,
        onLevel:
          speaker === 'You'
            ? (level) => {
                if (call.isCurrent(forCall)) setMicLevel(Math.round(level * 100) / 100);
              }
            : undefined,
        onError: (error) => {
          if (!call.isCurrent(forCall)) return;
          const message = errorMessage(error);
          debugLog(`✗ ${speaker} capture error: ${message}`);
          setStatus(`${speaker} capture error: ${message}`);
        },
        onSegment: (segment) => transcribeSegment(speaker, segment, forCall),
      }),
    [services, call, debugLog, setStatus, transcribeSegment],
  );

  const startSegmenter = useCallback(
    (slot: MutableRefObject<Segmenter | null>, speaker: Speaker, stream: MediaStream, forCall: number) => {
      const segmenter = makeSegmenter(speaker, forCall);
      replaceSegmenter(slot, segmenter);
      void Promise.resolve(segmenter.startWithStream(stream)).catch((error: unknown) => {
        if (call.isCurrent(forCall)) setStatus(`${speaker} capture error: ${errorMessage(error)}`);
      });
    },
    [makeSegmenter, call, setStatus],
  );

  /** Keeps "Them" on the source it records while the call `forCall` runs; never another input. */
  const keepThem = useCallback(
    (capture: CaptureResult, forCall: number) => {
      themWatch.current?.stop();
      themWatch.current =
        capture.keep?.({
          onLeft: () => replaceSegmenter(themSegmenter, null),
          onReopened: (stream) => {
            if (!call.isCurrent(forCall)) {
              stopTracks(stream);
              return;
            }
            startSegmenter(themSegmenter, 'Them', stream, forCall);
            debugLog('▶ Them channel reopened on the new system audio source');
          },
          onLost: () => {
            if (!call.isCurrent(forCall) || !call.get().recording) return;
            const channels = { ...call.get().channels, them: false };
            call.perform({ type: 'warnThem', text: THEM_WARNING_UNAVAILABLE, call: forCall });
            call.perform({ type: 'setChannels', channels, call: forCall });
            setStatus(startStatus(channels, THEM_WARNING_UNAVAILABLE));
            debugLog('⚠ Them channel off (the system audio source could not be reopened)');
          },
        }) ?? null;
    },
    [call, startSegmenter, debugLog, setStatus],
  );

  /** Stops "You" of the call `forCall`, and says so, once its stream may be another input. */
  const keepYou = useCallback(
    (stream: MediaStream, forCall: number) => {
      youWatch.current?.stop();
      youWatch.current = services.watchMicrophone(stream, (reason) => {
        if (!call.isCurrent(forCall)) return;
        replaceSegmenter(youSegmenter, null);
        youWatch.current = null;
        youLostStatus.current = `You capture error: ${reason}`;
        debugLog(`⚠ You channel off (${reason})`);
        // A start still opening the other party's capture reads the status once it has.
        if (!call.get().recording) return;
        call.perform({ type: 'setChannels', channels: { ...call.get().channels, you: false }, call: forCall });
        setStatus(youLostStatus.current);
      });
    },
    [services, call, setStatus, debugLog],
  );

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

      let you;
      try {
        const stream = await services.openMicrophone();
        if (!call.isCurrent(started)) {
          stopTracks(stream);
          return;
        }
        you = youStep({ ok: true });
        startSegmenter(youSegmenter, 'You', stream, started);
        keepYou(stream, started);
      } catch (error) {
        if (!call.isCurrent(started)) return;
        you = youStep({ ok: false, message: microphoneErrorText(error) });
      }
      if (you.debug) debugLog(you.debug);
      if (you.status) {
        statusSoFar = you.status;
        setStatus(you.status);
      }

      call.perform({ type: 'warnThem', text: null, call: started });
      const capture = await services.captureOtherParty();
      if (!call.isCurrent(started)) {
        stopTracks(capture.stream);
        return;
      }
      const them = themStep({ hasStream: capture.stream !== null, reason: capture.reason });
      if (capture.stream) {
        startSegmenter(themSegmenter, 'Them', capture.stream, started);
        keepThem(capture, started);
      }
      debugLog(them.debug);
      if (them.trackReason !== null) {
        sendUsagePing(them.trackReason);
        call.perform({ type: 'warnThem', text: them.themWarning, call: started });
      }

      // The microphone may have been given up while the other party's capture opened.
      const youLost = you.on && youSegmenter.current === null;
      if (youLost) {
        statusSoFar = youLostStatus.current;
        setStatus(statusSoFar);
      }
      const channels = { you: you.on && !youLost, them: them.on };
      if (!channels.you && !channels.them) return;
      call.perform({ type: 'record', channels, call: started });
      void services.emitEvent('hud:clear', null);
      void services.showOverlay(!services.hasFocus());
      setStatus(startStatus(channels, statusSoFar));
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
    startSegmenter,
    keepYou,
    keepThem,
    debugLog,
    sendUsagePing,
  ]);

  const shareThemAudio = useCallback(async () => {
    const shown = call.current();
    setStatus(STATUS_RESHARING);
    const capture = await services.captureOtherParty();
    if (!call.isCurrent(shown) || !call.get().recording) {
      stopTracks(capture.stream);
      return;
    }
    if (!capture.stream) {
      call.perform({ type: 'warnThem', text: THEM_WARNING_RESHARE_FAILED, call: shown });
      return;
    }
    startSegmenter(themSegmenter, 'Them', capture.stream, shown);
    keepThem(capture, shown);
    const channels = { ...call.get().channels, them: true };
    call.perform({ type: 'warnThem', text: null, call: shown });
    call.perform({ type: 'setChannels', channels, call: shown });
    setStatus(channels.you ? STATUS_BOTH : STATUS_THEM_ONLY);
    debugLog('▶ Them channel re-shared with audio');
  }, [call, services, setStatus, startSegmenter, keepThem, debugLog]);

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

  const endCall = useCallback(async () => {
    if (!call.get().recording) return;
    stopCaptures();
    call.perform({ type: 'end' });
    setMicLevel(0);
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
    pendingSave.current = save;
    setSummaryPending(true);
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
      if (pendingSave.current === save) {
        pendingSave.current = null;
        setSummaryPending(false);
      }
      call.perform({ type: 'taskEnded' });
    }
  }, [call, stopCaptures, services, storeCall, currentSnapshot, setStatus, apiKeyMirror]);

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

  return {
    /** The call as the view draws it. */
    state,
    /** The call's owner: its state at this moment and its intents. */
    call,
    micLevel,
    transcriptScroll,
    /** The settings the tasks read at the moment they run. */
    mirrors: { apiKey: apiKeyMirror, profileId: profileMirror },
    startCall,
    endCall,
    shareThemAudio,
    appendEntry,
    debugLog,
    saveCurrentSession,
    saveAgain,
  };
}

export type MeetingController = ReturnType<typeof useMeetingController>;
