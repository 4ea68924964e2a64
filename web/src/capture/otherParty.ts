// The other participants' channel ("Them"): in the desktop app the shell's "System audio" source
// (what the computer plays); otherwise, or when that source cannot be had, the audio of a screen,
// window or tab share.

import { openLabelledInput, RAW_AUDIO, type LookOptions } from './labelledInput';
import type { CaptureFailure, CaptureResult } from './types';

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
    const stream = await systemAudio(devices, systemAudioSource, look);
    if (stream) return { stream };
  }
  return captureShare(devices);
}

async function systemAudio(
  devices: MediaDevices,
  systemAudioSource: SystemAudioSource,
  look?: LookOptions,
): Promise<MediaStream | null> {
  let label: string;
  try {
    label = await systemAudioSource();
  } catch {
    return null;
  }
  return openLabelledInput(devices, label, look);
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
