// The other participants' channel ("Them"): the audio of a screen, window or tab share.

import type { CaptureResult } from './types';

/** Never rejects: every failure comes back as a reason. The share's picture is stopped at once. */
export async function captureOtherParty(
  devices: MediaDevices | undefined = navigator.mediaDevices,
): Promise<CaptureResult> {
  if (typeof devices?.getDisplayMedia !== 'function') return { stream: null, reason: 'unsupported' };
  let share: MediaStream;
  try {
    share = await devices.getDisplayMedia({
      video: true,
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    });
  } catch {
    return { stream: null, reason: 'cancelled' };
  }
  share.getVideoTracks().forEach((track) => track.stop());
  const audio = share.getAudioTracks();
  if (audio.length === 0) return { stream: null, reason: 'no-audio-track' };
  return { stream: new MediaStream(audio) };
}
