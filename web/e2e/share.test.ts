// The "Them" channel in Chromium: each kind of share the picker stand-in gives, and speech cut from it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { TestBrowser } from './harness/browser';
import { displayMediaScript, type ShareBehaviour } from './harness/displayMedia';
import type { ModulePages } from './harness/modulePages';
import { makeSpeechWav, wavSeconds } from './harness/speech';
import { browserSuite } from './harness/suite';
import { waitFor } from './harness/waitFor';

const THEM = ['Can you send me the proposal by Friday?', 'We also need a security review.'];

let pages: ModulePages;
let browser: TestBrowser;
let themWav: string;

interface ShareProbe {
  capture(segment: boolean): Promise<{ reason: string | null; audioTracks: number; videoTracks: number }>;
  stop(): number[];
  heardSeconds(): number;
}

browserSuite({ pages: 'modules' }, async (suite) => {
  ({ pages, browser } = suite);
  themWav = await makeSpeechWav(THEM, { pauseMs: 1_500, voice: 'en-gb' });
});

async function openShare(behaviour: ShareBehaviour) {
  const page = await browser.context.newPage();
  await page.addInitScript(await displayMediaScript(behaviour));
  await page.goto(`${pages.origin}/e2e/pages/share.html`);
  await page.waitForFunction(() => 'shareTest' in window);
  return page;
}

const probe = () => (window as unknown as { shareTest: ShareProbe }).shareTest;

test('each way a share can go wrong comes back as its reason', async () => {
  const cases: Array<[ShareBehaviour, string]> = [
    [{ kind: 'declined' }, 'cancelled'],
    [{ kind: 'no-audio' }, 'no-audio-track'],
    [{ kind: 'unsupported' }, 'unsupported'],
  ];
  for (const [behaviour, reason] of cases) {
    const page = await openShare(behaviour);
    const report = await page.evaluate(`(${probe.toString()})().capture(false)`);
    await page.close();
    assert.deepEqual(report, { reason, audioTracks: 0, videoTracks: 0 }, behaviour.kind);
  }
});

test('a share with speech gives an audio-only stream whose phrases are cut into segments', async () => {
  const page = await openShare({ kind: 'speech', wav: themWav });
  const report = await page.evaluate(`(${probe.toString()})().capture(true)`);
  assert.deepEqual(report, { reason: null, audioTracks: 1, videoTracks: 0 });
  const asked = await page.evaluate(() => (window as unknown as { __quilloryShare: { requests: unknown[] } }).__quilloryShare.requests);
  assert.deepEqual(asked, [
    { video: true, audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } },
  ]);

  // Waited for in the audio the segmenter took, which a busy machine only delays.
  const played = (await wavSeconds(themWav)) + 1.5;
  await waitFor(async () => ((await page.evaluate(`(${probe.toString()})().heardSeconds()`)) as number) >= played, 'the share in the segmenter');
  const segments = (await page.evaluate(`(${probe.toString()})().stop()`)) as number[];
  await page.close();
  assert.equal(segments.length, THEM.length, `segment sizes: ${JSON.stringify(segments)}`);
});
