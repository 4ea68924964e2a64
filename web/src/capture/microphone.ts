// The user's own channel ("You"): the microphone, with voice processing unless raw input is chosen.

export const RAW_MIC_KEY = 'Quillory.rawMic';

/** Rejects with the platform's error on a refusal or a missing device. */
export async function openMicrophone(
  storage: Storage = localStorage,
  devices: MediaDevices = navigator.mediaDevices,
): Promise<MediaStream> {
  const processing = !rawMicChosen(storage);
  return devices.getUserMedia({
    audio: { echoCancellation: processing, noiseSuppression: processing, autoGainControl: processing },
  });
}

function rawMicChosen(storage: Storage): boolean {
  try {
    return storage.getItem(RAW_MIC_KEY) === '1';
  } catch {
    return false;
  }
}
