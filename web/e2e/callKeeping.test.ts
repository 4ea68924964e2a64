// A call is kept while it runs: the browser killed outright mid-call, the next browser on the same
// profile finds the call in the history with every line that was on screen a second before the
// kill, and says so; a second tab opened meanwhile leaves the call alone. Also measures how far
// the kept call in the store runs behind the screen.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import type { Page } from 'playwright-core';
import type { TestSite } from '../testing/server';
import { openApp, reopenApp, statusText } from './app/openApp';
import { launchKillableBrowser, type KillableBrowser } from './harness/browser';
import { openTestSite } from './harness/testPages';
import { waitFor } from './harness/waitFor';

const KEPT = /^The call that was running when Quillory stopped was kept: (\d+) lines, in the history\.$/;
// The demo's third line lands 6.6 s after its start; on a busy machine much later.
const LINE_WAIT_MS = 120_000;

let site: TestSite;
let profile: string;
const browsers: KillableBrowser[] = [];

before(async () => {
  site = await openTestSite();
  profile = await mkdtemp(join(tmpdir(), 'quillory-chromium-kept-'));
});

after(async () => {
  await Promise.all(browsers.map((browser) => browser.close()));
  await site?.close();
  await rm(profile, { recursive: true, force: true });
});

async function startBrowser(): Promise<KillableBrowser> {
  const browser = await launchKillableBrowser(profile);
  browsers.push(browser);
  return browser;
}

const lineTexts = (page: Page) => page.locator('.pane.transcript .line .what').allInnerTexts();

/**
 * For each number of lines, when the screen first showed it and when the kept call in the store first held
 * it, sampled in the page every 20 ms until the screen shows `lines` lines.
 */
function sampleKeptLag(page: Page, lines: number): Promise<Array<{ screen: number; stored: number }>> {
  return page.evaluate(`(async () => {
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open('Quillory');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const storedCount = () => new Promise((resolve) => {
      const request = db.transaction('records').objectStore('records').getAll(IDBKeyRange.bound('Quillory.draft.', 'Quillory.draft.\\uffff'));
      request.onsuccess = () => {
        const live = request.result.map((text) => JSON.parse(text)).filter((kept) => Array.isArray(kept.entries));
        resolve(live.length === 0 ? 0 : live[0].entries.length);
      };
      request.onerror = () => resolve(0);
    });
    const seen = [];
    for (;;) {
      const now = performance.now();
      const onScreen = document.querySelectorAll('.pane.transcript .line').length;
      const stored = await storedCount();
      for (let n = 1; n <= onScreen; n += 1) seen[n] = seen[n] || { screen: now, stored: 0 };
      for (let n = 1; n <= stored; n += 1) if (seen[n] && !seen[n].stored) seen[n].stored = performance.now();
      if (stored >= ${lines}) { db.close(); return seen.slice(1); }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })()`);
}

test('a call whose browser is killed outright is in the history at the next start, with every line shown a second before', async () => {
  const first = await startBrowser();
  const page = await openApp(first, site);
  await page.getByTitle('Play a scripted demo call').click();
  await page.waitForSelector('.rec-indicator');
  const lag = await sampleKeptLag(page, 3);
  // A second tab opened during the call leaves the call's kept copy to the tab that records it.
  const secondTab = await first.context.newPage();
  await secondTab.goto(`${site.origin}/index.html`);
  await secondTab.waitForSelector('.app');
  assert.doesNotMatch(await statusText(secondTab), /was kept/);
  await secondTab.close();
  const shown = await lineTexts(page);
  assert.ok(shown.length >= 3, `three lines on screen, not ${shown.length}`);
  // Every line on screen now has been there for at least this second when the browser dies.
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  await first.kill();
  const behind = lag.map(({ screen, stored }) => Math.round(stored - screen));
  console.log(`the kept call in the store ran behind the screen by ${behind.join(', ')} ms (lines 1 to ${behind.length})`);

  const second = await startBrowser();
  const reopened = await reopenApp(second.context, site);
  // The kept call is saved after the main window is drawn, which meanwhile says it is being saved.
  let status = '';
  await waitFor(async () => KEPT.test((status = await statusText(reopened))), 'the status line saying the call was kept', LINE_WAIT_MS).catch(() => undefined);
  const kept = KEPT.exec(status);
  assert.ok(kept, `the status line says the call was kept, not "${status}"`);
  assert.ok(Number(kept[1]) >= shown.length, `${kept[1]} lines kept, ${shown.length} shown`);

  await reopened.getByTitle('Session history & memory').click();
  const row = reopened.locator('.history-row', { hasText: 'Thanks for hopping on.' });
  await row.waitFor();
  await row.click();
  await waitFor(async () => (await lineTexts(reopened)).length === Number(kept[1]), 'the kept call on screen', LINE_WAIT_MS);
  assert.deepEqual((await lineTexts(reopened)).slice(0, shown.length), shown);
  await reopened.close();
});
