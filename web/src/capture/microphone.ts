// The user's own channel ("You"): the microphone, with voice processing unless raw input is chosen.

import { pageStorage, readText } from '../lib/storage';
import { RAW_MIC_KEY } from '../lib/storageKeys';

/** Rejects with the platform's error on a refusal or a missing device. */
export async function openMicrophone(
  storage: Storage | null = pageStorage(),
  devices: MediaDevices = navigator.mediaDevices,
): Promise<MediaStream> {
  const processing = readText(storage, RAW_MIC_KEY) !== '1';
  return devices.getUserMedia({
    audio: { echoCancellation: processing, noiseSuppression: processing, autoGainControl: processing },
  });
}
