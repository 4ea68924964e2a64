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
    expect(result.stream).toBe(system);
    expect(result.keep).toBeTypeOf('function');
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

// An input's track as the platform hands it out: it knows the device it was opened on and can end.
class InputTrack extends EventTarget {
  readonly kind = 'audio';
  readyState: 'live' | 'ended' = 'live';
  constructor(
    readonly label: string,
    private readonly deviceId: string,
  ) {
    super();
  }
  getSettings() {
    return { deviceId: this.deviceId };
  }
  stop() {
    this.readyState = 'ended';
  }
  end() {
    this.readyState = 'ended';
    this.dispatchEvent(new Event('ended'));
  }
}

// A sound server's inputs as the page sees them: what is listed now, and a stream per open.
function inputs(listed: Array<Partial<MediaDeviceInfo>>) {
  const state = { listed, opened: [] as string[], tracks: [] as InputTrack[] };
  const devices = Object.assign(new EventTarget(), {
    enumerateDevices: async () => state.listed,
    getUserMedia: async (constraints: MediaStreamConstraints) => {
      const id = ((constraints.audio as MediaTrackConstraints).deviceId as { exact: string }).exact;
      const device = state.listed.find((d) => d.deviceId === id);
      if (!device) throw new DOMException('Requested device not found', 'NotFoundError');
      state.opened.push(id);
      const track = new InputTrack(device.label ?? '', id);
      state.tracks.push(track);
      return { getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream;
    },
  }) as unknown as MediaDevices;
  return { devices, state, change: () => devices.dispatchEvent(new Event('devicechange')) };
}

async function keptSource(listed: Array<Partial<MediaDeviceInfo>>) {
  const platform = inputs(listed);
  const asked = vi.fn(async () => 'System audio');
  const result = await captureOtherParty(platform.devices, asked, noWait);
  const handlers = { onLeft: vi.fn(), onReopened: vi.fn(), onLost: vi.fn() };
  const watch = result.keep!(handlers);
  return { ...platform, asked, handlers, watch, stream: result.stream! };
}

describe('keeping "Them" on the system-audio source', () => {
  const mic = input('Microphone', 'm');

  it('reopens the new source by its label once the old one is replaced, asking the shell again', async () => {
    const kept = await keptSource([mic, input('System audio', 's1')]);
    kept.state.listed = [mic, input('System audio', 's2')];
    kept.change();
    await vi.waitFor(() => expect(kept.handlers.onReopened).toHaveBeenCalledTimes(1));
    expect(kept.handlers.onLeft).toHaveBeenCalledTimes(1);
    expect(kept.handlers.onLeft.mock.invocationCallOrder[0]).toBeLessThan(
      kept.handlers.onReopened.mock.invocationCallOrder[0],
    );
    expect(kept.state.tracks[0].readyState).toBe('ended');
    expect(kept.state.opened).toEqual(['s1', 's2']);
    expect(kept.asked).toHaveBeenCalledTimes(2);
    expect(kept.handlers.onReopened.mock.calls[0][0].getAudioTracks()[0]).toBe(kept.state.tracks[1]);
  });

  it('reopens when the track ends, and keeps watching the new one', async () => {
    const kept = await keptSource([input('System audio', 's1')]);
    kept.state.tracks[0].end();
    await vi.waitFor(() => expect(kept.handlers.onReopened).toHaveBeenCalledTimes(1));
    kept.state.tracks[1].end();
    await vi.waitFor(() => expect(kept.handlers.onReopened).toHaveBeenCalledTimes(2));
    expect(kept.state.opened).toEqual(['s1', 's1', 's1']);
  });

  it('leaves a stream alone while its source is still listed', async () => {
    const kept = await keptSource([mic, input('System audio', 's1')]);
    kept.state.listed = [mic, input('System audio', 's1'), input('Headset microphone', 'h')];
    kept.change();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(kept.handlers.onLeft).not.toHaveBeenCalled();
    expect(kept.state.opened).toEqual(['s1']);
  });

  it.each([
    ['only other inputs are left', [mic, input('Headset microphone', 'h')]],
    ['nothing is listed', []],
  ])('stops "Them" when the source cannot be reopened and %s, never opening another input', async (_, left) => {
    const kept = await keptSource([mic, input('System audio', 's1')]);
    kept.state.listed = left;
    kept.change();
    await vi.waitFor(() => expect(kept.handlers.onLost).toHaveBeenCalledTimes(1));
    expect(kept.handlers.onLeft).toHaveBeenCalledTimes(1);
    expect(kept.handlers.onReopened).not.toHaveBeenCalled();
    expect(kept.state.opened).toEqual(['s1']);
    kept.state.listed = [input('System audio', 's3')];
    kept.change();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(kept.state.opened).toEqual(['s1']);
  });

  it('stops "Them" when the shell can no longer make the source', async () => {
    const kept = await keptSource([input('System audio', 's1')]);
    kept.asked.mockRejectedValue('The sound server did not answer.');
    kept.state.listed = [mic];
    kept.change();
    await vi.waitFor(() => expect(kept.handlers.onLost).toHaveBeenCalledTimes(1));
    expect(kept.state.opened).toEqual(['s1']);
  });

  it('checks nothing once stopped', async () => {
    const kept = await keptSource([input('System audio', 's1')]);
    kept.watch.stop();
    kept.state.listed = [input('System audio', 's2')];
    kept.change();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(kept.handlers.onLeft).not.toHaveBeenCalled();
    expect(kept.state.opened).toEqual(['s1']);
  });
});
