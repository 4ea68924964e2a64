// Opening the microphone with or without voice processing.
import { beforeEach, describe, expect, it } from 'vitest';
import { openMicrophone } from './microphone';

function recordingDevices(result: () => Promise<MediaStream>) {
  const requests: MediaStreamConstraints[] = [];
  const devices = {
    getUserMedia: (constraints: MediaStreamConstraints) => {
      requests.push(constraints);
      return result();
    },
  } as unknown as MediaDevices;
  return { devices, requests };
}

const granted = () => Promise.resolve({} as MediaStream);

beforeEach(() => localStorage.clear());

describe('openMicrophone', () => {
  it.each([
    ['1', false],
    ['0', true],
    ['true', true],
    [null, true],
  ])('with Quillory.rawMic %j asks for voice processing %s', async (stored, processing) => {
    if (stored !== null) localStorage.setItem('Quillory.rawMic', stored);
    const { devices, requests } = recordingDevices(granted);
    await openMicrophone(localStorage, devices);
    expect(requests).toEqual([
      { audio: { echoCancellation: processing, noiseSuppression: processing, autoGainControl: processing } },
    ]);
  });

  it('reads the setting again at every call', async () => {
    const { devices, requests } = recordingDevices(granted);
    await openMicrophone(localStorage, devices);
    localStorage.setItem('Quillory.rawMic', '1');
    await openMicrophone(localStorage, devices);
    expect(requests.map((r) => (r.audio as MediaTrackConstraints).echoCancellation)).toEqual([true, false]);
  });

  it('rejects with the platform error on a refusal', async () => {
    const refusal = new DOMException('Permission denied', 'NotAllowedError');
    const { devices } = recordingDevices(() => Promise.reject(refusal));
    await expect(openMicrophone(localStorage, devices)).rejects.toBe(refusal);
  });
});
