// The settings panel in the built pages: the key checked against Groq's stand-in, and provider
// choices that outlive a reload and carry the next call to Ollama and the hosted service.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { TestSite } from '../testing/server';
import { openApp, statusText } from './app/openApp';
import type { TestBrowser } from './harness/browser';
import { displayMediaScript } from './harness/displayMedia';
import { makeSpeechWav } from './harness/speech';
import { browserSuite } from './harness/suite';
import { waitFor } from './harness/waitFor';

let site: TestSite;
let browser: TestBrowser;

browserSuite(
  {
    microphone: () => makeSpeechWav(['Please send me the proposal by Friday.'], { leadMs: 600 }),
    site: { ollamaModels: ['qwen2.5:7b', 'llama3.2:latest'] },
  },
  (suite) => ({ site, browser } = suite),
);

for (const [key, accepted] of [
  [GROQ_TEST_KEY, true],
  ['gsk_not_the_right_one', false],
] as const) {
  test(`Save & Verify with ${accepted ? 'an accepted' : 'a refused'} key`, async () => {
    site.reset();
    const page = await openApp(browser, site);
    await page.waitForSelector('.settings');
    await page.getByLabel('Your AI key').fill(`  ${key}  `);
    await page.getByRole('button', { name: 'Save & Verify' }).click();
    const expected = accepted ? 'Key verified ✓' : 'Key invalid — check it and try again.';
    await page.waitForFunction((text) => document.querySelector('.status-text')?.textContent === text, expected);

    const checks = site.groq.requestsTo('/openai/v1/models');
    assert.equal(checks.length, 1);
    assert.equal(checks[0].headers.authorization, `Bearer ${key}`);
    assert.equal(await page.locator('.settings').count(), accepted ? 0 : 1);
    if (!accepted) assert.equal(await page.locator('.settings .hint .err').textContent(), ' Invalid ✗');
    assert.equal(await page.evaluate(() => localStorage.getItem('Quillory.groqKey')), null, 'the key stays out of page storage');
    await page.close();
  });
}

test('provider choices survive a reload and the next call uses them', async () => {
  site.reset();
  site.hosted.queueReplies('transcribe', 'Please send me the proposal by Friday.');
  site.ollama.queueReplies('chat', '## Summary\nProposal due Friday.');
  const page = await openApp(browser, site, { initScripts: [await displayMediaScript({ kind: 'declined' })] });
  await page.waitForSelector('.settings');
  await page.getByRole('button', { name: 'Show advanced settings' }).click();
  await page.getByLabel('Coaching model (LLM)').selectOption('ollama');
  // The stored model shows until the server has listed its own; then the first listed one is chosen.
  await page.waitForFunction(
    () => (document.querySelector('select[aria-label="Ollama model"]') as HTMLSelectElement | null)?.value === 'qwen2.5:7b',
  );
  assert.equal(await page.evaluate(() => localStorage.getItem('Quillory.ollamaModel')), 'qwen2.5:7b');
  await page.getByLabel('Speech-to-text').selectOption('proxy');
  await page.getByLabel('Custom vocabulary (improves accuracy)').fill('Acme, proposal');

  await page.reload();
  await page.waitForSelector('.app');
  assert.equal(await page.locator('.settings').count(), 0, 'no key is needed, so the panel stays shut');
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  assert.equal(await page.getByLabel('Coaching model (LLM)').inputValue(), 'ollama');
  assert.equal(await page.getByLabel('Speech-to-text').inputValue(), 'proxy');
  assert.equal(await page.getByLabel('Custom vocabulary (improves accuracy)').inputValue(), 'Acme, proposal');

  await page.getByRole('button', { name: 'Start Call' }).click();
  await page.waitForSelector('.rec-indicator');
  await page.waitForSelector('.pane.transcript .line');
  const transcription = site.hosted.requestsTo('/v1/transcribe')[0];
  const body = transcription.json as { prompt?: string; mime?: string };
  assert.equal(body.mime, 'audio/wav');
  assert.equal(body.prompt, 'Acme, proposal');
  assert.match(String(transcription.headers.authorization), /^Bearer /, 'the hosted token was obtained for speech');
  assert.equal(site.groq.requests.length, 0, 'nothing went to Groq');

  await page.getByRole('button', { name: 'End & Summarize' }).click();
  await page.waitForSelector('.summary-view');
  // The summary shows before its save has finished; the status follows the save.
  await waitFor(async () => (await statusText(page)) === 'Summary ready. Saved to history.', 'the saved summary');
  const chat = site.ollama.requestsTo('/v1/chat/completions').at(-1)!;
  assert.equal((chat.json as { model: string }).model, 'qwen2.5:7b');
  await page.close();
});

test('in a narrow window the Ollama refusal reads whole, names this page\'s origin, and goes once Ollama lets the page in', async () => {
  site.reset();
  site.hosted.queueReplies('transcribe', 'Please send me the proposal by Friday.');
  site.ollama.queueReplies('chat', 'They want the proposal by Friday.');
  const page = await openApp(browser, site, {
    storage: { 'Quillory.llmProvider': 'ollama', 'Quillory.sttProvider': 'proxy', 'Quillory.ollamaModel': 'qwen2.5:7b' },
    initScripts: [await displayMediaScript({ kind: 'declined' })],
    viewport: { width: 560, height: 740 },
  });
  await page.getByRole('button', { name: 'Start Call' }).click();
  await page.waitForSelector('.pane.transcript .line');

  site.ollama.failAlways(403, '', { path: '/v1/chat/completions' });
  await page.getByRole('button', { name: 'Catch me up' }).click();
  const refusal = `Ollama is running but refuses this app: start it with OLLAMA_ORIGINS=${site.origin}`;
  await waitFor(async () => (await statusText(page)) === refusal, 'the refusal in the status line');
  const shown = await page.locator('.statusbar .status-text').evaluate((element) => {
    const box = element.getBoundingClientRect();
    const text = document.createRange();
    text.selectNodeContents(element);
    const lines = new Set([...text.getClientRects()].map((line) => Math.round(line.top))).size;
    return { clipped: element.scrollWidth > element.clientWidth, right: box.right, bottom: box.bottom, lines };
  });
  assert.equal(shown.clipped, false, 'no part of the sentence is cut off');
  assert.ok(shown.right <= 560 && shown.bottom <= 740, `the sentence lies inside the window (${shown.right}, ${shown.bottom})`);
  assert.ok(shown.lines >= 2, `the sentence wraps onto more lines (${shown.lines})`);

  site.ollama.reset();
  site.ollama.queueReplies('chat', 'They want the proposal by Friday.');
  await page.getByRole('button', { name: 'Catch me up' }).click();
  await page.getByText('They want the proposal by Friday.').waitFor();
  await waitFor(async () => (await statusText(page)) === '', 'the refusal to go');
  await page.close();
});
