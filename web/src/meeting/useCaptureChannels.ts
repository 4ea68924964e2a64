// The call's two capture channels: opens "You" (the microphone) and "Them" (the other party's
// audio), runs each through its segmenter into the transcript, and keeps each on its own source.
//
//   const channels = useCaptureChannels({ call, recording, services, apiKeyMirror, glossaryMirror,
//                                         setStatus, debugLog, appendEntry });
//   const mic = await channels.openYou(tag);      // null once `tag` is no longer the call on show
//   <Meter level={channels.micLevel} />
//
// The captures belong to the call they were opened for: they stop whenever another call is put on show.

import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import type { Speaker } from '../types';
import type { CaptureResult, ThemWatch } from '../capture/types';
import { errorMessage } from '../lib/errorMessage';
import { microphoneErrorText } from '../lib/plainErrors';
import type { MeetingServices, Segmenter } from './services';
import { STATUS_BOTH, startStatus, type MicOutcome, type ThemOutcome } from './startPlan';
import { THEM_WARNING_RESHARE_FAILED, THEM_WARNING_UNAVAILABLE } from './themWarning';
import type { CallStateOwner } from './useCallState';
import { vocabularyPrompt } from './vocabulary';

export const STATUS_THEM_ONLY = 'Recording — Them only';
export const STATUS_RESHARING = 'Re-opening the share picker…';

const SEGMENT_OPTIONS = { intervalMs: 10_000, silenceMs: 700 };

export interface CaptureChannelsArgs {
  call: CallStateOwner;
  /** Whether the call on show records, as drawn. */
  recording: boolean;
  services: MeetingServices;
  apiKeyMirror: MutableRefObject<string>;
  glossaryMirror: MutableRefObject<string>;
  setStatus: (status: string) => void;
  debugLog: (message: string) => void;
  /** Adds a transcribed segment to the call `forCall` while it is on show. */
  appendEntry: (speaker: Speaker, text: string, forCall: number) => void;
}

function stopTracks(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((track) => track.stop());
}

function replaceSegmenter(slot: MutableRefObject<Segmenter | null>, next: Segmenter | null): void {
  slot.current?.stop();
  slot.current = next;
}

export function useCaptureChannels(args: CaptureChannelsArgs) {
  const { call, recording, services, apiKeyMirror, glossaryMirror, setStatus, debugLog, appendEntry } = args;

  const [micLevel, setMicLevel] = useState(0);
  const youSegmenter = useRef<Segmenter | null>(null);
  const themSegmenter = useRef<Segmenter | null>(null);
  const themWatch = useRef<ThemWatch | null>(null);
  const youWatch = useRef<{ stop(): void } | null>(null);
  const youLostStatus = useRef('');

  // Between calls, so that the next call's microphone finds its graph ready.
  useEffect(() => (recording ? undefined : services.prepareCapture()), [recording, services]);

  const stopCaptures = useCallback(() => {
    themWatch.current?.stop();
    themWatch.current = null;
    youWatch.current?.stop();
    youWatch.current = null;
    replaceSegmenter(youSegmenter, null);
    replaceSegmenter(themSegmenter, null);
  }, []);

  // Whoever puts another call on show (a start, the practice call, an opened or a new call) stops them.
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

  /** Opens "You" for the starting call `forCall`; null once another call is on show. */
  const openYou = useCallback(
    async (forCall: number): Promise<MicOutcome | null> => {
      try {
        const stream = await services.openMicrophone();
        if (!call.isCurrent(forCall)) {
          stopTracks(stream);
          return null;
        }
        startSegmenter(youSegmenter, 'You', stream, forCall);
        keepYou(stream, forCall);
        return { ok: true };
      } catch (error) {
        if (!call.isCurrent(forCall)) return null;
        return { ok: false, message: microphoneErrorText(error) };
      }
    },
    [services, call, startSegmenter, keepYou],
  );

  /** Opens "Them" for the starting call `forCall`; null once another call is on show. */
  const openThem = useCallback(
    async (forCall: number): Promise<ThemOutcome | null> => {
      const capture = await services.captureOtherParty();
      if (!call.isCurrent(forCall)) {
        stopTracks(capture.stream);
        return null;
      }
      if (capture.stream) {
        startSegmenter(themSegmenter, 'Them', capture.stream, forCall);
        keepThem(capture, forCall);
      }
      return { hasStream: capture.stream !== null, reason: capture.reason };
    },
    [services, call, startSegmenter, keepThem],
  );

  /** Why "You" went off after it opened (its microphone given up meanwhile), or null while it records. */
  const youLost = useCallback(() => (youSegmenter.current === null ? youLostStatus.current : null), []);

  /** Ends both channels of a call that ends. */
  const closeChannels = useCallback(() => {
    stopCaptures();
    setMicLevel(0);
  }, [stopCaptures]);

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

  return { micLevel, openYou, openThem, youLost, closeChannels, shareThemAudio };
}
