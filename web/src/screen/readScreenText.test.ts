import { describe, expect, it, vi } from 'vitest';
import {
  CANVAS_UNAVAILABLE,
  CAPTURE_UNSUPPORTED,
  NO_SCREEN_SHARING,
  readScreenTextWith,
  type ScreenReadEnv,
} from './readScreenText';
import type { OcrWorker } from './ocrWorker';

/** A share with one video track, a video of the given size, a canvas and a worker, all recording what happens. */
function fakeScreen(options: { width?: number; height?: number; context?: boolean; recognise?: OcrWorker['recognize'] } = {}) {
  const events: string[] = [];
  const track = (kind: string) => ({ kind, stop: vi.fn(() => events.push(`stop ${kind}`)) });
  const videoTrack = track('video');
  const stream = {
    getTracks: () => [videoTrack],
    getVideoTracks: () => [videoTrack],
  } as unknown as MediaStream;
  const video = {
    videoWidth: options.width ?? 1920,
    videoHeight: options.height ?? 1080,
    play: vi.fn(async () => void events.push('play')),
  } as unknown as HTMLVideoElement;
  const canvas = {
    width: 0,
    height: 0,
    getContext: () =>
      options.context === false ? null : { drawImage: () => void events.push(`draw ${canvas.width}x${canvas.height}`) },
  } as unknown as HTMLCanvasElement;
  const recognize = vi.fn(
    options.recognise ??
      (async () => {
        events.push('recognise');
        return { data: { text: 'Q3 pricing  \n\n  Enterprise: $40' } };
      }),
  );
  const env: ScreenReadEnv = {
    getDisplayMedia: vi.fn(async () => stream),
    makeVideo: () => video,
    makeCanvas: () => canvas,
    settle: async () => void events.push('settle'),
    ocrWorker: async () => ({ recognize }),
  };
  return { env, events, videoTrack, recognize };
}

describe('readScreenText', () => {
  it('captures one frame, ends the share before recognising it, and cleans the text', async () => {
    const screen = fakeScreen();
    await expect(readScreenTextWith(screen.env)).resolves.toBe('Q3 pricing\n  Enterprise: $40');
    expect(screen.env.getDisplayMedia).toHaveBeenCalledWith({ video: true, audio: false });
    expect(screen.events.slice(0, 5)).toEqual(['play', 'settle', 'draw 1920x1080', 'stop video', 'recognise']);
  });

  it('draws a video that reports no size onto a 1280 by 720 canvas', async () => {
    const screen = fakeScreen({ width: 0, height: 0 });
    await readScreenTextWith(screen.env);
    expect(screen.events).toContain('draw 1280x720');
  });

  it('fails plainly where the platform offers no display capture', async () => {
    const screen = fakeScreen();
    await expect(readScreenTextWith({ ...screen.env, getDisplayMedia: undefined })).rejects.toThrow(CAPTURE_UNSUPPORTED);
  });

  it.each([
    ['an unsatisfiable-constraint error', () => new DOMException('Invalid constraint', 'OverconstrainedError')],
    ['a plain "Invalid constraint" error', () => new Error('Invalid constraint')],
  ])('says the desktop offers no screen sharing when the platform answers %s', async (_, failure) => {
    const screen = fakeScreen();
    screen.env.getDisplayMedia = async () => {
      throw failure();
    };
    await expect(readScreenTextWith(screen.env)).rejects.toThrow(NO_SCREEN_SHARING);
  });

  it('passes on the platform refusal of the picker', async () => {
    const screen = fakeScreen();
    const refusal = new DOMException('Permission denied by user', 'NotAllowedError');
    screen.env.getDisplayMedia = async () => {
      throw refusal;
    };
    await expect(readScreenTextWith(screen.env)).rejects.toBe(refusal);
  });

  it.each([
    ['the canvas has no 2D context', { context: false }, CANVAS_UNAVAILABLE],
    [
      'the recognition fails',
      {
        recognise: async () => {
          throw 'Error: recognition failed';
        },
      },
      'Error: recognition failed',
    ],
  ])('stops the share when %s', async (_case, options, failure) => {
    const screen = fakeScreen(options);
    await expect(readScreenTextWith(screen.env)).rejects.toSatisfy(
      (reason) => reason === failure || (reason instanceof Error && reason.message === failure),
    );
    expect(screen.videoTrack.stop).toHaveBeenCalled();
  });
});
