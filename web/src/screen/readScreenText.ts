// Reads the text of one frame of a screen, window or tab share: one frame into a canvas, the share stopped,
// then the canvas through the OCR worker.
//
//   const text = await readScreenText();   // '' when the frame holds no text

import { cleanOcrText } from './ocrText';
import type { OcrWorker } from './ocrWorker';
import { getOcrWorker } from './packagedOcr';

export const CAPTURE_UNSUPPORTED = 'Screen capture not supported here.';
export const CANVAS_UNAVAILABLE = 'Canvas unavailable.';
export const NO_SCREEN_SHARING =
  "This desktop offers no screen sharing, so Quillory can't read the text on your screen.";
const SETTLE_MS = 250;
const FALLBACK_WIDTH = 1280;
const FALLBACK_HEIGHT = 720;

export interface ScreenReadEnv {
  getDisplayMedia?: (options: DisplayMediaStreamOptions) => Promise<MediaStream>;
  makeVideo(): HTMLVideoElement;
  makeCanvas(): HTMLCanvasElement;
  /** Lets the shared picture settle after playing starts. */
  settle(): Promise<void>;
  ocrWorker(): Promise<OcrWorker>;
}

function stopTracks(tracks: readonly MediaStreamTrack[]): void {
  tracks.forEach((track) => track.stop());
}

export async function readScreenTextWith(env: ScreenReadEnv): Promise<string> {
  if (!env.getDisplayMedia) throw new Error(CAPTURE_UNSUPPORTED);
  const stream = await env.getDisplayMedia({ video: true, audio: false }).catch((error: unknown) => {
    throw noScreenCastService(error) ? new Error(NO_SCREEN_SHARING) : error;
  });
  try {
    const video = env.makeVideo();
    video.muted = true;
    video.srcObject = stream;
    await video.play();
    await env.settle();

    const canvas = env.makeCanvas();
    canvas.width = video.videoWidth || FALLBACK_WIDTH;
    canvas.height = video.videoHeight || FALLBACK_HEIGHT;
    const context = canvas.getContext('2d');
    if (!context) throw new Error(CANVAS_UNAVAILABLE);
    context.drawImage(video, 0, 0, canvas.width, canvas.height);
    // The share indicator goes away before the recognition, which may take a while.
    stopTracks(stream.getVideoTracks());
    video.srcObject = null;

    const worker = await env.ocrWorker();
    const { data } = await worker.recognize(canvas);
    return cleanOcrText(data.text);
  } finally {
    stopTracks(stream.getTracks());
  }
}

// Without a screen-cast service (a Linux desktop without its portal) WebKit refuses every request
// as an unsatisfiable constraint, although none was set.
function noScreenCastService(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  return name === 'OverconstrainedError' || message === 'Invalid constraint';
}

function pageEnv(): ScreenReadEnv {
  const devices = navigator.mediaDevices as MediaDevices | undefined;
  return {
    getDisplayMedia: devices?.getDisplayMedia ? (options) => devices.getDisplayMedia(options) : undefined,
    makeVideo: () => document.createElement('video'),
    makeCanvas: () => document.createElement('canvas'),
    settle: () => new Promise((resolve) => setTimeout(resolve, SETTLE_MS)),
    ocrWorker: () => getOcrWorker(),
  };
}

export function readScreenText(): Promise<string> {
  return readScreenTextWith(pageEnv());
}
