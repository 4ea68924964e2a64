// First-run onboarding in the built pages: a fresh profile shows the card; either way out stores its
// providers, lands in simple mode, warms up the packaged OCR engine, and the card stays away after reload.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import type { TestSite } from '../testing/server';
import { browserSuite } from './harness/suite';

// The warm-up loads the whole OCR engine; a blocked engine hangs, so the wait has its own bound.
const WARM_UP_WAIT_MS = 60_000;

let site: TestSite;
const suite = browserSuite({ browser: false }, (ready) => ({ site } = ready));

/** The main window in a fresh profile: nothing in page storage, onboarding not done. */
async function openFirstStart(): Promise<{ page: Page; requested: string[] }> {
  const browser = await suite.launch();
  const page = await browser.context.newPage();
  const requested: string[] = [];
  page.on('request', (request) => requested.push(request.url()));
  await page.setViewportSize({ width: 1120, height: 740 });
  await page.goto(`${site.origin}/index.html`);
  await page.waitForSelector('.ob-card');
  assert.equal(await page.locator('.app').count(), 0, 'only the card is shown');
  await page.getByRole('button', { name: 'Get started' }).click();
  await page.getByRole('button', { name: 'Sounds good' }).click();
  return { page, requested };
}

function stored(page: Page, keys: string[]): Promise<Record<string, string | null>> {
  return page.evaluate((names) => Object.fromEntries(names.map((name) => [name, localStorage.getItem(name)])), keys);
}

const KEYS = ['Quillory.llmProvider', 'Quillory.sttProvider', 'quillory.uiMode', 'quillory.onboarded', 'Quillory.groqKey'];

async function expectReadyAndRemembered(page: Page, requested: string[]): Promise<void> {
  await page.waitForFunction(
    () => document.querySelector('.statusbar .status-text')?.textContent === 'Ready when you are.',
    undefined,
    { timeout: WARM_UP_WAIT_MS },
  );
  assert.ok(requested.includes(`${site.origin}/ocr/lang/eng.traineddata.gz`), 'the warm-up loaded the packaged English data');
  assert.deepEqual(requested.filter((url) => !url.startsWith(site.origin)), [], 'nothing came from elsewhere');
  await page.reload();
  await page.waitForSelector('.app');
  assert.equal(await page.locator('.ob').count(), 0, 'the card stays away after reload');
}

test('the hosted service: both providers hosted, a session obtained, simple mode', { timeout: 600_000 }, async () => {
  site.reset();
  const { page, requested } = await openFirstStart();
  await page.getByRole('button', { name: 'Use Quillory Cloud' }).click();
  await page.waitForSelector('.app.simple');

  assert.deepEqual(await stored(page, KEYS), {
    'Quillory.llmProvider': 'proxy',
    'Quillory.sttProvider': 'proxy',
    'quillory.uiMode': 'simple',
    'quillory.onboarded': '1',
    'Quillory.groqKey': null,
  });
  await expectReadyAndRemembered(page, requested);
  assert.ok(site.hosted.requestsTo('/auth/session').length >= 1, 'a session was asked for');
  await page.close();
});

test('the own key: Groq for both, the key in effect but never in page storage', { timeout: 600_000 }, async () => {
  site.reset();
  const { page, requested } = await openFirstStart();
  await page.getByRole('button', { name: 'I already have my own AI key' }).click();
  await page.getByPlaceholder('Paste your key (gsk_…)').fill('  gsk_onboarding_test  ');
  await page.getByRole('button', { name: 'Use my key' }).click();
  await page.waitForSelector('.app.simple');

  assert.deepEqual(await stored(page, KEYS), {
    'Quillory.llmProvider': 'groq',
    'Quillory.sttProvider': 'groq',
    'quillory.uiMode': 'simple',
    'quillory.onboarded': '1',
    'Quillory.groqKey': null,
  });
  assert.equal(await page.locator('.settings input[type="password"]').inputValue(), 'gsk_onboarding_test');
  await expectReadyAndRemembered(page, requested);
  await page.close();
});
