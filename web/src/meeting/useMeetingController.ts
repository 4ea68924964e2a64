// The live meeting controller: starts and ends calls, runs both capture channels through their
// segmenters and the speech-to-text provider into one transcript, and summarises and saves the call.
//
//   const meeting = useMeetingController({ services, apiKey, profileId, glossary, llmProviderId,
//                                          sttProviderId, setStatus, openSettings });
//   <button onClick={meeting.startCall}>Start Call</button>
//
// Every asynchronous result (a transcription, a capture, a summary) is tagged with the call it
// belongs to: a result whose call is no longer the current one is dropped, and a capture that
// opens for a call that is gone is stopped at once.

import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import type { ActionItem, BusyState, SavedCall, CallMeta, Speaker, TranscriptEntry } from '../types';
import { errorMessage } from '../lib/errorMessage';
import { STATUS_SAVED_NOW, notSavedStatus, saveCall, type CallSnapshot } from './callSave';
import { debugLine, pushDebugLine } from './debugLog';
import { microphoneErrorText } from '../lib/plainErrors';
import { makeEntry, recentQuery as recentQueryOf, transcriptText } from './entries';
import { missingKey } from './keyRule';
import type { MeetingServices, Segmenter } from './services';
import { STATUS_BOTH, STATUS_STARTING, startStatus, themStep, trackUrl, youStep, type Channels } from './startPlan';
import { THEM_WARNING_RESHARE_FAILED } from './themWarning';
import { useCallClock } from './useCallClock';
import { useMirror } from './useMirror';
import { useOverlayRule } from './useOverlayRule';
import { useSaveOnClose } from './useSaveOnClose';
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
const NO_CHANNELS: Channels = { you: false, them: false };

function stopTracks(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((track) => track.stop());
}

function replaceSegmenter(slot: MutableRefObject<Segmenter | null>, next: Segmenter | null): void {
  slot.current?.stop();
  slot.current = next;
}

export function useMeetingController(args: MeetingControllerArgs) {
  const { services, setStatus, openSettings } = args;

  const [recording, setRecording] = useState(false);
  const [entries, setEntries] = useState<TranscriptEntry[]>([]);
  const [channels, setChannelsState] = useState<Channels>(NO_CHANNELS);
  const [coachText, setCoachText] = useState('');
  const [answerText, setAnswerText] = useState('');
  const [catchupText, setCatchupText] = useState('');
  const [summaryText, setSummaryText] = useState('');
  const [followUpText, setFollowUpText] = useState('');
  const [actionItems, setActionItems] = useState<ActionItem[]>([]);
  const [actionStatus, setActionStatus] = useState('');
  const [busy, setBusy] = useState<BusyState>('none');
  const [micLevel, setMicLevel] = useState(0);
  const [debugLines, setDebugLines] = useState<string[]>([]);
  const [themWarning, setThemWarning] = useState<string | null>(null);
  const [answerSources, setAnswerSources] = useState<string[]>([]);
  const [screenText, setScreenText] = useState('');
  const [savedCalls, setSavedCalls] = useState<CallMeta[]>(() => services.listSessions());
  const [summaryPending, setSummaryPending] = useState(false);
  /** The window's call was refused by the store and is held only on screen. */
  const [unsaved, setUnsaved] = useState(false);
  const followUpMirror = useMirror(followUpText);

  const liveEntries = useRef<readonly TranscriptEntry[]>([]);
  const youSegmenter = useRef<Segmenter | null>(null);
  const themSegmenter = useRef<Segmenter | null>(null);
  const startTime = useRef(services.now());
  const callId = useRef('');
  const autoCoachMark = useRef(0);
  const transcriptScroll = useRef<HTMLElement | null>(null);
  /** Bumped whenever the window's call is replaced; results of an older call are stale. */
  const callGeneration = useRef(0);
  const starting = useRef(false);
  /** While the summary of an ended call runs: saves that call with the given summary. */
  const pendingSave = useRef<((summary: string) => unknown) | null>(null);
  const channelsNow = useRef<Channels>(NO_CHANNELS);
  const setChannels = useCallback((next: Channels) => {
    channelsNow.current = next;
    setChannelsState(next);
  }, []);

  const apiKeyMirror = useMirror(args.apiKey);
  const profileMirror = useMirror(args.profileId);
  const glossaryMirror = useMirror(args.glossary);
  const llmMirror = useMirror(args.llmProviderId);
  const sttMirror = useMirror(args.sttProviderId);
  const recordingMirror = useMirror(recording);
  const busyMirror = useMirror(busy);
  const summaryMirror = useMirror(summaryText);
  const screenTextMirror = useMirror(screenText);

  const now = useCallback(() => services.now(), [services]);
  const [elapsedSec, setElapsedSec] = useCallClock(recording, startTime, now);
  useOverlayRule(services, recordingMirror);

  useEffect(() => {
    const scroller = transcriptScroll.current;
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
  }, [entries]);

  useEffect(
    () => () => {
      replaceSegmenter(youSegmenter, null);
      replaceSegmenter(themSegmenter, null);
    },
    [],
  );

  const debugLog = useCallback(
    (message: string) => {
      services.consoleLog('[Quillory]', message);
      setDebugLines((lines) => pushDebugLine(lines, debugLine(message, new Date(services.now()))));
    },
    [services],
  );

  const isCurrentCall = useCallback((generation: number) => generation === callGeneration.current, []);

  const setLiveEntries = useCallback((next: readonly TranscriptEntry[]) => {
    liveEntries.current = next;
    setEntries([...next]);
  }, []);

  const appendEntry = useCallback(
    (speaker: Speaker, text: string) => {
      setLiveEntries([...liveEntries.current, makeEntry(speaker, text)]);
    },
    [setLiveEntries],
  );

  const stopCaptures = useCallback(() => {
    replaceSegmenter(youSegmenter, null);
    replaceSegmenter(themSegmenter, null);
  }, []);

  /** Makes the window's call a new one; every older result is dropped from here on. */
  const replaceCall = useCallback(() => {
    stopCaptures();
    callGeneration.current += 1;
    setUnsaved(false);
    return callGeneration.current;
  }, [stopCaptures]);

  /** The reset of a call start, shared with the practice call. Returns the new call's tag. */
  const resetCall = useCallback(() => {
    const generation = replaceCall();
    setLiveEntries([]);
    setCoachText('');
    setAnswerText('');
    setCatchupText('');
    setSummaryText('');
    setFollowUpText('');
    setActionItems([]);
    setActionStatus('');
    autoCoachMark.current = 0;
    startTime.current = services.now();
    callId.current = String(startTime.current);
    summaryMirror.current = '';
    setElapsedSec(0);
    return generation;
  }, [replaceCall, setLiveEntries, services, summaryMirror, setElapsedSec]);

  const transcribeSegment = useCallback(
    (speaker: Speaker, segment: Blob, generation: number) => {
      if (!isCurrentCall(generation)) return;
      const prompt = vocabularyPrompt(glossaryMirror.current, liveEntries.current);
      services
        .transcribe(segment, apiKeyMirror.current.trim(), prompt)
        .then((text) => {
          if (!isCurrentCall(generation) || text === '') return;
          debugLog(`✓ ${speaker}: "${text.slice(0, 44)}"`);
          appendEntry(speaker, text);
        })
        .catch((error: unknown) => {
          if (!isCurrentCall(generation)) return;
          const message = errorMessage(error);
          debugLog(`✗ ${speaker} ERROR: ${message}`);
          setStatus(message);
        });
    },
    [isCurrentCall, glossaryMirror, services, apiKeyMirror, debugLog, appendEntry, setStatus],
  );

  const makeSegmenter = useCallback(
    (speaker: Speaker, generation: number): Segmenter =>
      services.createSegmenter({
        ...SEGMENT_OPTIONS,
        onLevel:
          speaker === 'You'
            ? (level) => {
                if (isCurrentCall(generation)) setMicLevel(Math.round(level * 100) / 100);
              }
            : undefined,
        onError: (error) => {
          if (!isCurrentCall(generation)) return;
          const message = errorMessage(error);
          debugLog(`✗ ${speaker} capture error: ${message}`);
          setStatus(`${speaker} capture error: ${message}`);
        },
        onSegment: (segment) => transcribeSegment(speaker, segment, generation),
      }),
    [services, isCurrentCall, debugLog, setStatus, transcribeSegment],
  );

  const startSegmenter = useCallback(
    (slot: MutableRefObject<Segmenter | null>, speaker: Speaker, stream: MediaStream, generation: number) => {
      const segmenter = makeSegmenter(speaker, generation);
      replaceSegmenter(slot, segmenter);
      void Promise.resolve(segmenter.startWithStream(stream)).catch((error: unknown) => {
        if (isCurrentCall(generation)) setStatus(`${speaker} capture error: ${errorMessage(error)}`);
      });
    },
    [makeSegmenter, isCurrentCall, setStatus],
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

  const beginRecording = useCallback(
    (next: Channels) => {
      setChannels(next);
      setRecording(true);
      recordingMirror.current = true;
      void services.emitEvent('hud:clear', null);
      void services.showOverlay(!services.hasFocus());
    },
    [services, recordingMirror, setChannels],
  );

  const startCall = useCallback(async () => {
    if (starting.current || recordingMirror.current) return;
    if (missingKey(apiKeyMirror.current, llmMirror.current, sttMirror.current)) {
      openSettings();
      return;
    }
    starting.current = true;
    try {
      if (services.usesHostedService()) await services.ensureSession().catch(() => undefined);
      const generation = resetCall();
      setStatus(STATUS_STARTING);
      let statusSoFar = STATUS_STARTING;

      let you;
      try {
        const stream = await services.openMicrophone();
        if (!isCurrentCall(generation)) {
          stopTracks(stream);
          return;
        }
        you = youStep({ ok: true });
        startSegmenter(youSegmenter, 'You', stream, generation);
      } catch (error) {
        if (!isCurrentCall(generation)) return;
        you = youStep({ ok: false, message: microphoneErrorText(error) });
      }
      if (you.debug) debugLog(you.debug);
      if (you.status) {
        statusSoFar = you.status;
        setStatus(you.status);
      }

      setThemWarning(null);
      const capture = await services.captureOtherParty();
      if (!isCurrentCall(generation)) {
        stopTracks(capture.stream);
        return;
      }
      const them = themStep({ hasStream: capture.stream !== null, reason: capture.reason });
      if (capture.stream) startSegmenter(themSegmenter, 'Them', capture.stream, generation);
      debugLog(them.debug);
      if (them.trackReason !== null) {
        sendUsagePing(them.trackReason);
        setThemWarning(them.themWarning);
      }

      const next = { you: you.on, them: them.on };
      setChannels(next);
      if (!next.you && !next.them) return;
      beginRecording(next);
      setStatus(startStatus(next, statusSoFar));
    } finally {
      starting.current = false;
    }
  }, [
    recordingMirror,
    apiKeyMirror,
    llmMirror,
    sttMirror,
    openSettings,
    services,
    resetCall,
    setStatus,
    isCurrentCall,
    startSegmenter,
    debugLog,
    sendUsagePing,
    beginRecording,
  ]);

  const shareThemAudio = useCallback(async () => {
    const generation = callGeneration.current;
    setStatus(STATUS_RESHARING);
    const capture = await services.captureOtherParty();
    if (!isCurrentCall(generation) || !recordingMirror.current) {
      stopTracks(capture.stream);
      return;
    }
    if (!capture.stream) {
      setThemWarning(THEM_WARNING_RESHARE_FAILED);
      return;
    }
    startSegmenter(themSegmenter, 'Them', capture.stream, generation);
    setThemWarning(null);
    setChannels({ ...channelsNow.current, them: true });
    setStatus(channelsNow.current.you ? STATUS_BOTH : STATUS_THEM_ONLY);
    debugLog('▶ Them channel re-shared with audio');
  }, [services, setStatus, isCurrentCall, recordingMirror, startSegmenter, debugLog]);

  const currentSnapshot = useCallback((): CallSnapshot => {
    if (callId.current === '') callId.current = String(startTime.current);
    return {
      id: callId.current,
      startTime: startTime.current,
      profileId: profileMirror.current,
      entries: liveEntries.current,
    };
  }, [profileMirror]);

  /** Saves a call of the given tag; a refusal marks the call unsaved while it is on show, and rejects. */
  const storeCall = useCallback(
    async (call: CallSnapshot, summary: string, followUp: string, generation: number) => {
      let saved: SavedCall | null;
      try {
        saved = await saveCall(services, call, summary, followUp);
      } catch (error) {
        if (isCurrentCall(generation)) setUnsaved(true);
        throw error;
      }
      if (saved) setSavedCalls(services.listSessions());
      if (isCurrentCall(generation)) setUnsaved(false);
      return saved;
    },
    [services, isCurrentCall],
  );

  /** Stores the call the window holds now (the follow-up's save); storage errors reject. */
  const saveCurrentSession = useCallback(
    (summary: string, followUp: string) => storeCall(currentSnapshot(), summary, followUp, callGeneration.current),
    [storeCall, currentSnapshot],
  );

  /** The summary view's retry of a refused save. */
  const saveAgain = useCallback(async () => {
    try {
      await saveCurrentSession(summaryMirror.current, followUpMirror.current);
    } catch (error) {
      setStatus(notSavedStatus(error));
      return;
    }
    setStatus(STATUS_SAVED_NOW);
  }, [saveCurrentSession, summaryMirror, followUpMirror, setStatus]);

  const endCall = useCallback(async () => {
    if (!recordingMirror.current) return;
    stopCaptures();
    setRecording(false);
    recordingMirror.current = false;
    setChannels(NO_CHANNELS);
    setMicLevel(0);
    void services.showOverlay(false);
    if (services.usesHostedService()) void services.ensureSession().catch(() => undefined);

    const generation = callGeneration.current;
    const ended = currentSnapshot();
    const transcript = transcriptText(ended.entries);
    if (transcript === '') {
      setStatus(STATUS_NO_SPEECH);
      return;
    }
    // Late transcriptions of this call still join it while it stays the window's call.
    const entriesToSave = () => (isCurrentCall(generation) ? liveEntries.current : ended.entries);
    const save = (summary: string) => storeCall({ ...ended, entries: entriesToSave() }, summary, '', generation);

    setBusy('summary');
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
      const stillShown = isCurrentCall(generation);
      if (stillShown) {
        setSummaryText(summary);
        summaryMirror.current = summary;
      }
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
      setBusy('none');
    }
  }, [
    stopCaptures,
    recordingMirror,
    services,
    storeCall,
    currentSnapshot,
    setStatus,
    isCurrentCall,
    apiKeyMirror,
    summaryMirror,
  ]);

  /** The window is closing: the call that records, or whose summary is pending, is saved as a failed summary leaves it. */
  const saveUnsavedCall = useCallback(async () => {
    if (recordingMirror.current) {
      await saveCall(services, currentSnapshot(), '', '');
      return;
    }
    await pendingSave.current?.('');
  }, [recordingMirror, services, currentSnapshot]);
  useSaveOnClose(services, recording || summaryPending, saveUnsavedCall);

  const recentQuery = useCallback(() => recentQueryOf(liveEntries.current), []);

  /** "＋ New call": back to an empty live view; stored calls and the call's id stay. */
  const clearCall = useCallback(() => {
    callGeneration.current += 1;
    setUnsaved(false);
    setLiveEntries([]);
    setSummaryText('');
    summaryMirror.current = '';
    setFollowUpText('');
    setActionItems([]);
    setActionStatus('');
    setAnswerText('');
    setCatchupText('');
    setCoachText('');
    setStatus('');
  }, [setLiveEntries, summaryMirror, setStatus]);

  return {
    recording,
    setRecording,
    entries,
    channels,
    setChannels,
    coachText,
    setCoachText,
    answerText,
    setAnswerText,
    catchupText,
    setCatchupText,
    summaryText,
    setSummaryText,
    followUpText,
    setFollowUpText,
    actionItems,
    setActionItems,
    actionStatus,
    setActionStatus,
    busy,
    setBusy,
    micLevel,
    elapsedSec,
    setElapsedSec,
    debugLines,
    themWarning,
    setThemWarning,
    answerSources,
    setAnswerSources,
    screenText,
    setScreenText,
    savedCalls,
    setSavedCalls,
    liveEntries,
    startTime,
    callId,
    autoCoachMark,
    transcriptScroll,
    callGeneration,
    mirrors: {
      apiKey: apiKeyMirror,
      profileId: profileMirror,
      glossary: glossaryMirror,
      recording: recordingMirror,
      busy: busyMirror,
      summaryText: summaryMirror,
      screenText: screenTextMirror,
    },
    startCall,
    endCall,
    shareThemAudio,
    appendEntry,
    setLiveEntries,
    debugLog,
    recentQuery,
    resetCall,
    replaceCall,
    clearCall,
    saveCurrentSession,
    unsaved,
    saveAgain,
    isCurrentCall,
  };
}

export type MeetingController = ReturnType<typeof useMeetingController>;
