// A sound from the very first sample of a fake microphone, and how much of it the pages' first
// segment keeps, held against a bare worklet page: for the first-sound browser test and benchmark.
//
//   const browser = await launchBrowser({ microphoneWav: await soundAtOnceWav(0.5) });
//   const pages = await loudWindowsAtStart(browser, site);   // of SOUND_SECONDS * 100 windows
//   const bare = await loudWindowsOfBareWorklet(browser, site);

import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { GROQ_TEST_KEY } from '../../testing/groq';
import type { TestSite } from '../../testing/server';
import { readWavHeader } from '../../testing/wav';
import { openApp } from '../app/openApp';
import type { TestBrowser } from './browser';
import { displayMediaScript } from './displayMedia';
import { FIXTURE_DIR } from './paths';
import { waitFor } from './waitFor';

const TRANSCRIPTIONS = '/openai/v1/audio/transcriptions';
/** A word-long sound from the very first sample, then silence that ends its segment. */
export const SOUND_SECONDS = 0.25;
export const WINDOW_MS = 10;
const WINDOW_SAMPLES = 160; // 10 ms at 16 kHz
const LOUD_RMS = 0.05;
/** A tone from the very first sample, then silence; of volume 0 it is silence throughout. */
export async function soundAtOnceWav(volume: number): Promise<string> {
  const target = join(FIXTURE_DIR, `sound-at-once-${volume}.wav`);
  if (existsSync(target)) return target;
  await mkdir(FIXTURE_DIR, { recursive: true });
  const synth = ['synth', String(SOUND_SECONDS), 'sine', '440', 'vol', String(volume), 'pad', '0', '3'];
  await promisify(execFile)('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', target, ...synth]);
  return target;
}

/** How many 10 ms windows of the first `seconds` of samples (full scale 1) are loud. */
function loudWindows(samples: ArrayLike<number>, seconds: number): number {
  let loud = 0;
  for (let start = 0; start + WINDOW_SAMPLES <= Math.min(samples.length, seconds * 16_000); start += WINDOW_SAMPLES) {
    let sum = 0;
    for (let i = start; i < start + WINDOW_SAMPLES; i++) sum += samples[i]! ** 2;
    if (Math.sqrt(sum / WINDOW_SAMPLES) > LOUD_RMS) loud += 1;
  }
  return loud;
}

function wavSamples(wav: Uint8Array): Float32Array {
  const { dataOffset } = readWavHeader(wav);
  const pcm = new Int16Array(wav.buffer.slice(wav.byteOffset + dataOffset, wav.byteOffset + wav.byteLength));
  return Float32Array.from(pcm, (sample) => sample / 32_768);
}

// The least any page can lose: a context with the worklet loaded before the microphone opens, the
// stream connected the moment it arrives, on the same constraints as the pages' microphone. Its
// first blocks are what the capture's own first block would hold.
const BARE_WORKLET_SCRIPT = `(async () => {
  const ctx = new AudioContext({ sampleRate: 16000 });
  await ctx.audioWorklet.addModule('/pcm-worklet.js');
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
  });
  const node = new AudioWorkletNode(ctx, 'pcm-processor');
  const zero = ctx.createGain();
  zero.gain.value = 0;
  ctx.createMediaStreamSource(stream).connect(node);
  node.connect(zero);
  zero.connect(ctx.destination);
  const samples = [];
  await new Promise((resolve) => {
    node.port.onmessage = (message) => {
      samples.push(...message.data);
      if (samples.length >= ${SOUND_SECONDS * 16_000}) resolve();
    };
  });
  stream.getTracks().forEach((track) => track.stop());
  await ctx.close();
  return samples;
})()`;

/** Starts a call in a fresh page and counts the loud windows at the start of its first segment. */
export async function loudWindowsAtStart(browser: TestBrowser, site: TestSite): Promise<number> {
  site.reset();
  // The other participants' share opens right behind the microphone, as in every call; it is
  // silent, so the one segment is the microphone's.
  const page = await openApp(browser, site, {
    storage: { 'Quillory.groqKey': GROQ_TEST_KEY },
    initScripts: [await displayMediaScript({ kind: 'speech', wav: await soundAtOnceWav(0) })],
  });
  await page.locator('.toggle input').uncheck();
  await page.getByRole('button', { name: 'Start Call' }).click();
  // No segment ever comes when the whole sound was lost: its silence is dropped.
  await waitFor(() => site.groq.requestsTo(TRANSCRIPTIONS).length > 0, 'a segment holding the sound made at Start');
  const wav = site.groq.requestsTo(TRANSCRIPTIONS)[0]!.form!.files.file!.data;
  await page.close();
  return loudWindows(wavSamples(wav), SOUND_SECONDS);
}

/** The same count for the bare worklet page, started just before on the same fake microphone. */
export async function loudWindowsOfBareWorklet(browser: TestBrowser, site: TestSite): Promise<number> {
  const page = await browser.context.newPage();
  const bare = `${site.origin}/bare-worklet`;
  await page.route(bare, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>bare worklet</title>' }));
  await page.goto(bare);
  const samples = (await page.evaluate(BARE_WORKLET_SCRIPT)) as number[];
  await page.close();
  return loudWindows(samples, SOUND_SECONDS);
}
