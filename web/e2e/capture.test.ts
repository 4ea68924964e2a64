// Speech through Chromium's fake microphone is cut into WAV segments and sent to Groq's stand-in.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import type { TestSite } from '../testing/server';
import { GROQ_TEST_KEY } from '../testing/groq';
import { readWavHeader, wavProblems } from '../testing/wav';
import { METER_PERIOD_MS } from '../src/capture/recorderSegmenter';
import type { TestBrowser } from './harness/browser';
import type { ModulePages } from './harness/modulePages';
import { makeSpeechWav, wavSeconds } from './harness/speech';
import { browserSuite } from './harness/suite';
import { waitFor } from './harness/waitFor';

const PHRASES = [
  'Thanks for joining the call today.',
  'Our budget for the new platform is about forty thousand dollars.',
  'When could your team start the rollout?',
];
const PROMPT = 'Quillory, Acme, rollout';
const TRANSCRIPTIONS = '/openai/v1/audio/transcriptions';

let site: TestSite;
let pages: ModulePages;
let browser: TestBrowser;
let fixtureSeconds: number;

interface PageState {
  reports: Array<{ bytes: number; type: string; text?: string; error?: string }>;
  errors: string[];
  levels: number;
}

browserSuite(
  // Pauses of 1.5 s end each phrase's segment; no pause inside a phrase comes near 0.7 s.
  { pages: 'modules', microphone: () => makeSpeechWav(PHRASES, { pauseMs: 1_500, leadMs: 800 }) },
  async (suite) => {
    ({ site, pages, browser } = suite);
    fixtureSeconds = await wavSeconds(suite.microphoneWav!);
  },
);

function pageState(page: Page): Promise<PageState> {
  return page.evaluate(() => {
    const probe = (window as unknown as { captureTest: { reports: PageState['reports']; errors: string[]; levels(): number } }).captureTest;
    return { reports: structuredClone(probe.reports), errors: [...probe.errors], levels: probe.levels() };
  });
}

/** What one level report stands for: a worklet block of 128 samples, or one poll of the fallback's meter. */
const WORKLET_SECONDS_PER_LEVEL = 128 / 16_000;
const RECORDER_SECONDS_PER_LEVEL = METER_PERIOD_MS / 1000;

/** Plays the microphone file once through the page's segmenter and waits for every transcription. */
async function captureOnce(page: Page, afterFileSeconds: number, secondsPerLevel = WORKLET_SECONDS_PER_LEVEL): Promise<PageState> {
  await page.goto(`${pages.origin}/e2e/pages/capture.html`);
  await page.waitForFunction(() => 'captureTest' in window);
  await page.evaluate(
    ([key, prompt]) => (window as unknown as { captureTest: { start(k: string, p: string): Promise<void> } }).captureTest.start(key, prompt),
    [GROQ_TEST_KEY, PROMPT] as const,
  );
  // The file plays once; afterwards the microphone holds its silent last 10 ms. Counted in the levels
  // the segmenter reported, which a busy machine only delays.
  const levels = () => page.evaluate(() => (window as unknown as { captureTest: { levels(): number } }).captureTest.levels());
  const heard = async () => (await levels()) * secondsPerLevel;
  await waitFor(async () => (await heard()) >= fixtureSeconds + afterFileSeconds, 'the file and the silence after it in the segmenter');
  await page.evaluate(() => (window as unknown as { captureTest: { stop(): void } }).captureTest.stop());
  await page.waitForFunction(() => {
    const { reports } = (window as unknown as { captureTest: PageState }).captureTest;
    return reports.every((report) => report.text !== undefined || report.error !== undefined);
  });
  return pageState(page);
}

test('each spoken phrase becomes one 16 kHz WAV segment that Groq receives with the model and prompt', async () => {
  site.groq.reset();
  site.groq.queueReplies('transcribe', ...PHRASES.map((_p, i) => `phrase ${i + 1}`));
  const page = await browser.context.newPage();
  const state = await captureOnce(page, 2.5);
  await page.close();

  assert.deepEqual(state.errors, []);
  assert.ok(state.levels > 100, `the level was reported ${state.levels} times`);
  assert.equal(state.reports.length, PHRASES.length, `segments: ${JSON.stringify(state.reports)}`);
  assert.deepEqual(
    state.reports.map((report) => [report.type, report.text, report.error]),
    PHRASES.map((_p, i) => ['audio/wav', `phrase ${i + 1}`, undefined]),
  );

  const requests = site.groq.requestsTo(TRANSCRIPTIONS);
  assert.equal(requests.length, PHRASES.length);
  for (const [i, request] of requests.entries()) {
    assert.equal(request.headers.authorization, `Bearer ${GROQ_TEST_KEY}`);
    const form = request.form;
    assert.ok(form, 'a multipart body');
    const file = form.files.file;
    assert.equal(file?.filename, 'chunk.wav');
    assert.deepEqual(wavProblems(file.data), []);
    const header = readWavHeader(file.data);
    assert.equal(header.dataBytes, file.data.byteLength - 44);
    assert.equal(file.data.byteLength, state.reports[i].bytes);
    const samples = header.dataBytes / 2;
    // Whole 128-sample blocks, longer than 1.2 s, at most 10.008 s.
    assert.equal(samples % 128, 0);
    assert.ok(samples > 19_200 && samples <= 160_128, `segment ${i} holds ${samples} samples`);
    assert.deepEqual(
      form.parts.map((part) => part.name),
      ['file', 'model', 'response_format', 'temperature', 'language', 'prompt'],
    );
    assert.deepEqual(form.fields, {
      model: 'whisper-large-v3-turbo',
      response_format: 'json',
      temperature: '0',
      language: 'en',
      prompt: PROMPT,
    });
  }
});

test('without the worklet the recorder fallback sends the phrases as WebM recordings', async () => {
  site.groq.reset();
  const page = await browser.context.newPage();
  // Worklet fetches bypass request routing, so the module is refused at the page's own door.
  await page.addInitScript(`AudioWorklet.prototype.addModule = () => Promise.reject(new DOMException('blocked', 'AbortError'));`);
  const warnings: string[] = [];
  page.on('console', (message) => message.type() === 'warning' && warnings.push(message.text()));
  // The fallback's last recording ends at stop, or after 6 s without speech; wait for the latter.
  const state = await captureOnce(page, 7, RECORDER_SECONDS_PER_LEVEL);
  await page.close();

  assert.ok(warnings.some((text) => text.startsWith('[stt] AudioWorklet capture failed; using MediaRecorder fallback:')), `warnings: ${JSON.stringify(warnings)}, state: ${JSON.stringify(state)}`);
  assert.deepEqual(state.errors, []);
  // The fallback cuts on a 150 ms level poll, so a loaded machine may split a phrase in two.
  const count = state.reports.length;
  assert.ok(count >= PHRASES.length && count <= 2 * PHRASES.length, `recordings: ${count}`);
  assert.deepEqual(
    state.reports.map((report) => [report.type, report.text, report.error]),
    state.reports.map(() => ['audio/webm;codecs=opus', 'Stand-in transcript.', undefined]),
  );
  const requests = site.groq.requestsTo(TRANSCRIPTIONS);
  assert.deepEqual(
    requests.map((request) => [request.form?.files.file?.filename, request.form?.files.file?.data.subarray(0, 4).toString('hex')]),
    state.reports.map(() => ['chunk.webm', '1a45dfa3']),
  );
});

test('a segment turns into the same base64 in the browser as anywhere else', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${pages.origin}/e2e/pages/capture.html`);
  await page.waitForFunction(() => 'captureTest' in window);
  for (const length of [0, 1, 2, 3, 100_003]) {
    const bytes = Array.from({ length }, (_, i) => (i * 151 + 7) % 256);
    const result = (await page.evaluate(
      (list) => (window as unknown as { captureTest: { base64(b: number[]): Promise<{ text: string; native: boolean }> } }).captureTest.base64(list),
      bytes,
    )) as { text: string; native: boolean };
    assert.equal(result.text, Buffer.from(bytes).toString('base64'), `${length} bytes`);
    // This Chromium encodes bytes itself, so the path without a FileReader is the one checked here.
    assert.ok(result.native);
  }
  await page.close();
});
