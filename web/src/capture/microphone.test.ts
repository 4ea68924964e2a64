// Opening the microphone with or without voice processing, never the System audio source, and giving
// it up when it may have become another input.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MICROPHONE_ENDED, MICROPHONE_IS_SYSTEM_AUDIO, openMicrophone, watchMicrophone } from './microphone';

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

// A track of the given label that can be ended, and the devices that list `listing` each time.
function labelledTrack(label: string) {
  const listeners: Array<() => void> = [];
  return {
    kind: 'audio',
    label,
    stopped: false,
    stop() {
      this.stopped = true;
    },
    addEventListener: (_: string, listener: () => void) => listeners.push(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.splice(listeners.indexOf(listener), 1),
    end: () => [...listeners].forEach((listener) => listener()),
  };
}

function streamOf(track: ReturnType<typeof labelledTrack>) {
  return { getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream;
}

function watchedDevices(listing: Array<Partial<MediaDeviceInfo>>) {
  const target = new EventTarget();
  const devices = Object.assign(target, { enumerateDevices: async () => listing }) as unknown as MediaDevices;
  const change = async () => {
    target.dispatchEvent(new Event('devicechange'));
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { devices, change };
}

const input = (label: string) => ({ kind: 'audioinput' as const, label, deviceId: label });

describe('openMicrophone in the desktop app', () => {
  it.each([
    ['the microphone', 'Built-in microphone', true],
    ['the System audio source', 'System audio', false],
  ])('given %s as the default input, opens it: %s', async (_, label, opens) => {
    const track = labelledTrack(label);
    const stream = streamOf(track);
    const { devices } = recordingDevices(async () => stream);
    const opening = openMicrophone(localStorage, devices, 'System audio');
    if (opens) await expect(opening).resolves.toBe(stream);
    else await expect(opening).rejects.toThrow(MICROPHONE_IS_SYSTEM_AUDIO);
    expect(track.stopped).toBe(!opens);
  });
});

describe('watchMicrophone', () => {
  it.each([
    ['the default input becomes System audio', [input('System audio'), input('Built-in microphone')], MICROPHONE_IS_SYSTEM_AUDIO],
    ['System audio appears beside the default microphone', [input('Built-in microphone'), input('System audio')], null],
  ])('when %s, gives the microphone up: %s', async (_, listing, reason) => {
    const track = labelledTrack('Built-in microphone');
    const { devices, change } = watchedDevices(listing);
    const onUnsure = vi.fn();
    watchMicrophone(devices, streamOf(track), 'System audio', onUnsure);
    await change();
    await change();
    expect(onUnsure.mock.calls).toEqual(reason === null ? [] : [[reason]]);
  });

  it('gives the microphone up once its track ends, and hears nothing once stopped', async () => {
    const track = labelledTrack('Built-in microphone');
    const { devices, change } = watchedDevices([input('System audio')]);
    const onUnsure = vi.fn();
    watchMicrophone(devices, streamOf(track), 'System audio', onUnsure);
    track.end();
    await change();
    expect(onUnsure.mock.calls).toEqual([[MICROPHONE_ENDED]]);

    const quiet = vi.fn();
    watchMicrophone(devices, streamOf(track), 'System audio', quiet).stop();
    track.end();
    await change();
    expect(quiet).not.toHaveBeenCalled();
  });
});
