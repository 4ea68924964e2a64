// The other participants' channel ("Them"): in the desktop app the shell's "System audio" source
// (what the computer plays); otherwise, or when that source cannot be had, the audio of a screen,
// window or tab share. A call recording the System audio source keeps it: when the sound server
// replaces the source, "Them" moves to the new one, and never to another input.

import { coalescedRun } from '../lib/coalescedRun';
import { isLabelledInput, openLabelledInput, RAW_AUDIO, type LookOptions } from './labelledInput';
import type { CaptureFailure, CaptureResult, KeepHandlers, ThemWatch } from './types';

/** Asks the desktop shell for the system-audio source; resolves with its label. */
export type SystemAudioSource = () => Promise<string>;

/**
 * Never rejects: every failure comes back as a reason. The share's picture is stopped at once.
 * The system-audio source is only ever recorded, never played: played, it would feed itself.
 */
export async function captureOtherParty(
  devices: MediaDevices | undefined = navigator.mediaDevices,
  systemAudioSource?: SystemAudioSource,
  look?: LookOptions,
): Promise<CaptureResult> {
  if (devices && systemAudioSource) {
    const opened = await systemAudio(devices, systemAudioSource, look);
    if (opened) {
      const reopen = () => systemAudio(devices, systemAudioSource, look);
      return { stream: opened.stream, keep: (handlers) => keepSource(devices, opened, reopen, handlers) };
    }
  }
  return captureShare(devices);
}

interface LabelledStream {
  stream: MediaStream;
  label: string;
}

async function systemAudio(
  devices: MediaDevices,
  systemAudioSource: SystemAudioSource,
  look?: LookOptions,
): Promise<LabelledStream | null> {
  let label: string;
  try {
    // Asked again at each reopening: the shell makes the source anew when the sound server lost it.
    label = await systemAudioSource();
  } catch {
    return null;
  }
  const stream = await openLabelledInput(devices, label, look);
  return stream ? { stream, label } : null;
}

/**
 * Checks, whenever the devices change or the track ends, that the stream still records the listed
 * source of its label. The sound server can move a recording whose source it removed to another
 * input without a word, so a stream that fails the check is given up at once (`onLeft`) before the
 * source is opened again by its label (`onReopened`); if it cannot be, `onLost`, and the watch ends.
 */
function keepSource(
  devices: MediaDevices,
  opened: LabelledStream,
  reopen: () => Promise<LabelledStream | null>,
  handlers: KeepHandlers,
): ThemWatch {
  let current = opened;
  let ended = false;

  const stillTheSource = async () => {
    const track = current.stream.getAudioTracks()[0];
    if (!track || track.readyState === 'ended') return false;
    const deviceId = track.getSettings().deviceId;
    if (deviceId === undefined) return track.label === current.label;
    const listed = await devices.enumerateDevices().catch(() => null);
    // A list that cannot be read says nothing about the source.
    if (listed === null) return true;
    return listed.some((device) => isLabelledInput(device, current.label) && device.deviceId === deviceId);
  };

  const replace = async () => {
    handlers.onLeft();
    current.stream.getTracks().forEach((track) => track.stop());
    const next = await reopen();
    if (ended) {
      next?.stream.getTracks().forEach((track) => track.stop());
      return;
    }
    if (!next) {
      stop();
      handlers.onLost();
      return;
    }
    watchTrack(next.stream);
    current = next;
    handlers.onReopened(next.stream);
  };

  // One check at a time; a change meanwhile asks for another round.
  const check = coalescedRun(async () => {
    if (ended) return;
    if (!(await stillTheSource()) && !ended) await replace();
  });
  const onChange = () => {
    if (ended) return;
    void check();
  };
  function watchTrack(stream: MediaStream) {
    stream.getAudioTracks().forEach((track) => track.addEventListener('ended', onChange));
  }
  function stop() {
    ended = true;
    devices.removeEventListener('devicechange', onChange);
  }

  devices.addEventListener('devicechange', onChange);
  watchTrack(current.stream);
  return { stop };
}

async function captureShare(devices: MediaDevices | undefined): Promise<CaptureResult> {
  if (typeof devices?.getDisplayMedia !== 'function') return { stream: null, reason: 'unsupported' };
  let share: MediaStream;
  try {
    share = await devices.getDisplayMedia({ video: true, audio: RAW_AUDIO });
  } catch (error) {
    return { stream: null, reason: shareFailure(error) };
  }
  share.getVideoTracks().forEach((track) => track.stop());
  const audio = share.getAudioTracks();
  if (audio.length === 0) return { stream: null, reason: 'no-audio-track' };
  return { stream: new MediaStream(audio) };
}

// Only the person can cancel: a dismissed picker or a refused permission. A platform that cannot
// share at all (no screen-cast service: "Invalid constraint") is unsupported.
function shareFailure(error: unknown): CaptureFailure {
  const name = typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined;
  return name === 'NotAllowedError' ? 'cancelled' : 'unsupported';
}
