// What is said the moment a call starts reaches a segment: a microphone that sounds at once, in the
// built pages, yields a first segment that begins with that sound.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { TestSite } from '../testing/server';
import { readWavHeader } from '../testing/wav';
import { openApp } from './app/openApp';
import type { TestBrowser } from './harness/browser';
import { displayMediaScript } from './harness/displayMedia';
import { FIXTURE_DIR } from './harness/paths';
import { browserSuite } from './harness/suite';
import { waitFor } from './harness/waitFor';

const TRANSCRIPTIONS = '/openai/v1/audio/transcriptions';
/** A word-long sound from the very first sample, then silence that ends its segment. */
const SOUND_SECONDS = 0.25;
const WINDOW_SAMPLES = 160; // 10 ms at 16 kHz
const LOUD_RMS = 0.05;
// The pages' own steps between the stream's arrival and the graph (a few milliseconds).
const ALLOWED_EXTRA_LOSS_WINDOWS = 3;

let site: TestSite;
let browser: TestBrowser;

/** A tone from the very first sample, then silence; of volume 0 it is silence throughout. */
async function soundAtOnceWav(volume: number): Promise<string> {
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

browserSuite({ microphone: () => soundAtOnceWav(0.5) }, (suite) => ({ site, browser } = suite));

/** Starts a call in a fresh page and counts the loud windows at the start of its first segment. */
async function loudWindowsAtStart(): Promise<number> {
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
async function loudWindowsOfBareWorklet(): Promise<number> {
  const page = await browser.context.newPage();
  const bare = `${site.origin}/bare-worklet`;
  await page.route(bare, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>bare worklet</title>' }));
  await page.goto(bare);
  const samples = (await page.evaluate(BARE_WORKLET_SCRIPT)) as number[];
  await page.close();
  return loudWindows(samples, SOUND_SECONDS);
}

test('a sound made at Start Call is the beginning of the first segment', async (t) => {
  // What opening the microphone itself takes is lost in any page, and more of it on a busy machine:
  // each start of the pages is held against a bare worklet page started just before it. A graph
  // that gets ready only after the stream opened lost 0.2 s and more here, at every start. Load
  // comes and goes between two starts, so the best of a few pairs shows what the pages lose.
  const pairs: { bare: number; pages: number }[] = [];
  const lostNoMore = ({ bare, pages }: { bare: number; pages: number }) => pages >= bare - ALLOWED_EXTRA_LOSS_WINDOWS;
  while (pairs.length < 3 && !pairs.some(lostNoMore)) {
    const bare = await loudWindowsOfBareWorklet();
    pairs.push({ bare, pages: await loudWindowsAtStart() });
  }
  const counts = pairs.map(({ bare, pages }) => `${pages} (bare worklet page ${bare})`).join(', ');
  t.diagnostic(`loud windows: ${counts}`);
  assert.ok(pairs.some(lostNoMore), `loud windows of the first ${SOUND_SECONDS * 100} (10 ms each): ${counts}`);
});
