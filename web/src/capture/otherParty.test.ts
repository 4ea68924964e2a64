// Capturing the other participants' audio: the desktop's system-audio source first, else a share,
// and each way it can fail.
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

const RAW = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
const noWait = { lookMs: 300, wait: async () => undefined };

interface Platform {
  share?: () => Promise<MediaStream>;
  /** What each enumerateDevices call lists, the last one repeating. */
  listings?: Array<Array<Partial<MediaDeviceInfo>>>;
  open?: () => Promise<MediaStream>;
}

function platform({ share, listings = [[]], open = async () => fakeStream() }: Platform) {
  const shareRequests: DisplayMediaStreamOptions[] = [];
  const opened: MediaStreamConstraints[] = [];
  let listed = 0;
  const devices = {
    ...(share && {
      getDisplayMedia: (options: DisplayMediaStreamOptions) => {
        shareRequests.push(options);
        return share();
      },
    }),
    enumerateDevices: async () => listings[Math.min(listed++, listings.length - 1)],
    getUserMedia: (constraints: MediaStreamConstraints) => {
      opened.push(constraints);
      return open();
    },
  } as unknown as MediaDevices;
  return { devices, shareRequests, opened };
}

const input = (label: string, deviceId: string) => ({ kind: 'audioinput' as const, label, deviceId });

describe('captureOtherParty in a browser tab', () => {
  it('keeps only the audio of the share, stops its picture, and asks for raw audio', async () => {
    const share = fakeStream(['video', 'audio']);
    const { devices, shareRequests } = platform({ share: async () => share });
    const result = await captureOtherParty(devices);
    expect(result.reason).toBeUndefined();
    expect((result.stream as unknown as { kept: FakeTrack[] }).kept).toEqual([share.tracks[1]]);
    expect(share.tracks.map((t) => t.stopped)).toEqual([true, false]);
    expect(shareRequests).toEqual([{ video: true, audio: RAW }]);
  });

  it('reports a share without audio and stops its picture', async () => {
    const share = fakeStream(['video']);
    const result = await captureOtherParty(platform({ share: async () => share }).devices);
    expect(result).toEqual({ stream: null, reason: 'no-audio-track' });
    expect(share.tracks[0].stopped).toBe(true);
  });

  it.each([
    ['a dismissed picker', new DOMException('Permission denied', 'NotAllowedError'), 'cancelled'],
    ['no screen-cast service', new DOMException('Invalid constraint', 'OverconstrainedError'), 'unsupported'],
    ['a share the platform cannot start', new DOMException('Not supported', 'NotSupportedError'), 'unsupported'],
  ])('reports %s as %s', async (_, failure, reason) => {
    const { devices } = platform({ share: () => Promise.reject(failure) });
    await expect(captureOtherParty(devices)).resolves.toEqual({ stream: null, reason });
  });

  it('reports a page without display capture as unsupported', async () => {
    await expect(captureOtherParty({} as MediaDevices)).resolves.toEqual({ stream: null, reason: 'unsupported' });
  });
});

describe('captureOtherParty in the desktop app', () => {
  it('opens the system-audio source raw, once although it is listed twice, once it shows up', async () => {
    const system = fakeStream();
    const { devices, opened, shareRequests } = platform({
      share: async () => fakeStream(['video', 'audio']),
      listings: [
        [input('Microphone', 'm')],
        [input('Microphone', 'm'), input('System audio', 's1'), input('System audio', 's2')],
      ],
      open: async () => system,
    });
    const result = await captureOtherParty(devices, async () => 'System audio', noWait);
    expect(result).toEqual({ stream: system });
    expect(opened).toEqual([{ audio: { deviceId: { exact: 's1' }, ...RAW } }]);
    expect(shareRequests).toEqual([]);
  });

  it.each<[string, Omit<Platform, 'share'> & { source: () => Promise<string> }]>([
    ['the shell cannot make the source', { source: () => Promise.reject('No PipeWire sound server is running.') }],
    ['the source never shows up', { source: async () => 'System audio' }],
    [
      'the source cannot be opened',
      {
        source: async () => 'System audio',
        listings: [[input('System audio', 's')]],
        open: () => Promise.reject(new DOMException('Could not start', 'NotReadableError')),
      },
    ],
  ])('falls back to a share when %s', async (_, { source, ...rest }) => {
    const share = fakeStream(['video', 'audio']);
    const { devices, shareRequests } = platform({ share: async () => share, ...rest });
    const result = await captureOtherParty(devices, source, noWait);
    expect((result.stream as unknown as { kept: FakeTrack[] }).kept).toEqual([share.tracks[1]]);
    expect(shareRequests).toHaveLength(1);
  });

  it('reports unsupported when neither the source nor a share can be had', async () => {
    const { devices } = platform({
      share: () => Promise.reject(new DOMException('Invalid constraint', 'OverconstrainedError')),
    });
    const result = await captureOtherParty(devices, () => Promise.reject('The sound server did not answer.'), noWait);
    expect(result).toEqual({ stream: null, reason: 'unsupported' });
  });
});
