// The user's own channel ("You"): the microphone, with voice processing unless raw input is chosen.
// In the desktop app the shell's "System audio" source is an audio input too, and the platform's
// capture of the default input follows the default when it changes: an input of that label is
// never the microphone, and a channel that may have been carried onto it stops.

import { pageStorage, readText } from '../lib/storage';
import { RAW_MIC_KEY } from '../lib/storageKeys';

export const MICROPHONE_IS_SYSTEM_AUDIO = 'the default input is System audio (what the computer plays), not a microphone';
export const MICROPHONE_ENDED = 'the microphone stopped';

/**
 * Rejects with the platform's error on a refusal or a missing device, and with
 * MICROPHONE_IS_SYSTEM_AUDIO when the input opened is labelled `systemAudioLabel`.
 */
export async function openMicrophone(
  storage: Storage | null = pageStorage(),
  devices: MediaDevices = navigator.mediaDevices,
  systemAudioLabel?: string,
): Promise<MediaStream> {
  const processing = readText(storage, RAW_MIC_KEY) !== '1';
  const stream = await devices.getUserMedia({
    audio: { echoCancellation: processing, noiseSuppression: processing, autoGainControl: processing },
  });
  if (systemAudioLabel !== undefined && stream.getAudioTracks().some((track) => track.label === systemAudioLabel)) {
    stream.getTracks().forEach((track) => track.stop());
    throw new Error(MICROPHONE_IS_SYSTEM_AUDIO);
  }
  return stream;
}

/**
 * Calls `onUnsure` once, with the reason, when the microphone's track ends or when the default
 * input (listed first) becomes the input labelled `systemAudioLabel`, which the capture would
 * follow; the watch then ends.
 */
export function watchMicrophone(
  devices: MediaDevices,
  stream: MediaStream,
  systemAudioLabel: string | undefined,
  onUnsure: (reason: string) => void,
): { stop(): void } {
  let ended = false;
  const tracks = stream.getAudioTracks();
  const unsure = (reason: string) => {
    if (ended) return;
    stop();
    onUnsure(reason);
  };
  const onEnded = () => unsure(MICROPHONE_ENDED);
  const onDeviceChange = () => {
    if (systemAudioLabel === undefined) return;
    void devices
      .enumerateDevices()
      .then((listed) => {
        const defaultInput = listed.find((device) => device.kind === 'audioinput');
        if (defaultInput?.label === systemAudioLabel) unsure(MICROPHONE_IS_SYSTEM_AUDIO);
      })
      // A list that cannot be read says nothing about the input.
      .catch(() => undefined);
  };
  function stop() {
    ended = true;
    devices.removeEventListener('devicechange', onDeviceChange);
    tracks.forEach((track) => track.removeEventListener('ended', onEnded));
  }
  devices.addEventListener('devicechange', onDeviceChange);
  tracks.forEach((track) => track.addEventListener('ended', onEnded));
  return { stop };
}
