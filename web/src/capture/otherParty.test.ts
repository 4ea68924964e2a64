// Capturing the other participants' audio from a share, and each way it can fail.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStream, type FakeTrack } from '../../testing/fakeAudio';
import { captureOtherParty } from './otherParty';

// A MediaStream made of the tracks handed over, enough to see which tracks it keeps.
beforeEach(() => {
  vi.stubGlobal(
    'MediaStream',
    class {
      constructor(readonly kept: FakeTrack[]) {}
    },
  );
});
afterEach(() => vi.unstubAllGlobals());

function sharing(result: () => Promise<MediaStream>) {
  const requests: DisplayMediaStreamOptions[] = [];
  const devices = {
    getDisplayMedia: (options: DisplayMediaStreamOptions) => {
      requests.push(options);
      return result();
    },
  } as unknown as MediaDevices;
  return { devices, requests };
}

describe('captureOtherParty', () => {
  it('keeps only the audio of the share, stops its picture, and asks for raw audio', async () => {
    const share = fakeStream(['video', 'audio']);
    const { devices, requests } = sharing(() => Promise.resolve(share));
    const result = await captureOtherParty(devices);
    expect(result.reason).toBeUndefined();
    expect((result.stream as unknown as { kept: FakeTrack[] }).kept).toEqual([share.tracks[1]]);
    expect(share.tracks.map((t) => t.stopped)).toEqual([true, false]);
    expect(requests).toEqual([
      { video: true, audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } },
    ]);
  });

  it('reports a share without audio and stops its picture', async () => {
    const share = fakeStream(['video']);
    const result = await captureOtherParty(sharing(() => Promise.resolve(share)).devices);
    expect(result).toEqual({ stream: null, reason: 'no-audio-track' });
    expect(share.tracks[0].stopped).toBe(true);
  });

  it('reports a dismissed picker as cancelled', async () => {
    const dismissed = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
    await expect(captureOtherParty(sharing(dismissed).devices)).resolves.toEqual({ stream: null, reason: 'cancelled' });
  });

  it('reports a page without display capture as unsupported', async () => {
    await expect(captureOtherParty({} as MediaDevices)).resolves.toEqual({ stream: null, reason: 'unsupported' });
  });
});
