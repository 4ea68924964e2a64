// What is said the moment a call starts reaches a segment: a microphone that sounds at once, in the
// built pages, yields a first segment that begins with that sound.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { TestSite } from '../testing/server';
import { readWavHeader } from '../testing/wav';
import { openApp } from './app/openApp';
import { launchBrowser, type TestBrowser } from './harness/browser';
import { displayMediaScript } from './harness/displayMedia';
import { FIXTURE_DIR } from './harness/paths';
import { openTestSite } from './harness/testPages';
import { waitFor } from './harness/waitFor';

const TRANSCRIPTIONS = '/openai/v1/audio/transcriptions';
/** A word-long sound from the very first sample, then silence that ends its segment. */
const SOUND_SECONDS = 0.25;
const WINDOW_SAMPLES = 160; // 10 ms at 16 kHz
const LOUD_RMS = 0.05;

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

/** How many 10 ms windows of the segment's first `seconds` are loud. */
function loudWindows(wav: Uint8Array, seconds: number): number {
  const { dataOffset } = readWavHeader(wav);
  const samples = new Int16Array(wav.buffer.slice(wav.byteOffset + dataOffset, wav.byteOffset + wav.byteLength));
  let loud = 0;
  for (let start = 0; start + WINDOW_SAMPLES <= Math.min(samples.length, seconds * 16_000); start += WINDOW_SAMPLES) {
    let sum = 0;
    for (let i = start; i < start + WINDOW_SAMPLES; i++) sum += (samples[i]! / 32_768) ** 2;
    if (Math.sqrt(sum / WINDOW_SAMPLES) > LOUD_RMS) loud += 1;
  }
  return loud;
}

before(async () => {
  site = await openTestSite();
  browser = await launchBrowser({ microphoneWav: await soundAtOnceWav(0.5) });
});

after(async () => {
  await browser?.close();
  await site?.close();
});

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
  await waitFor(() => site.groq.requestsTo(TRANSCRIPTIONS).length > 0, 'a segment holding the sound made at Start', 15_000);
  const wav = site.groq.requestsTo(TRANSCRIPTIONS)[0]!.form!.files.file!.data;
  await page.close();
  return loudWindows(wav, SOUND_SECONDS);
}

test('a sound made at Start Call is the beginning of the first segment', async () => {
  // What opening the microphone itself takes is lost in any page (a few hundredths of a second);
  // a graph set up only after the stream opened lost 0.13 to 0.18 s here, at every start. A busy
  // machine only ever adds to the loss, so the best of a few starts shows what the pages lose.
  const counts: number[] = [];
  while (counts.length < 3 && !counts.some((loud) => loud >= 15)) counts.push(await loudWindowsAtStart());
  assert.ok(Math.max(...counts) >= 15, `loud windows of the first ${SOUND_SECONDS * 100} (10 ms each): ${counts.join(', ')}`);
});
