// Several tabs of the origin on one record store, in Chromium: a tab of an earlier version holding
// the store open, and a newer version opened in another tab (which neither the tab nor its search
// index's worker keeps waiting).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import { STATUS_CLOSE_OTHER_TABS, STATUS_UPDATED_ELSEWHERE } from '../src/lib/recordStore';
import type { TestSite } from '../testing/server';
import { openApp, statusText } from './app/openApp';
import { memoryWorker, searchOnceIndexed } from './app/memorySearch';
import { savedCallRecords } from './app/savedCalls';
import { oneHourCall } from '../testing/hourCalls';
import type { TestBrowser } from './harness/browser';
import { browserSuite } from './harness/suite';
import { waitFor } from './harness/waitFor';

let site: TestSite;
let browser: TestBrowser;

browserSuite({}, (suite) => ({ site, browser } = suite));

/** A tab of the origin that is not the app, holding the record store open at `version` until told. */
async function holdingTab(version: number, fresh: boolean): Promise<Page> {
  const tab = await browser.context.newPage();
  const path = `${site.origin}/another-tab`;
  await tab.route(path, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>another tab</title>' }));
  await tab.goto(path);
  await tab.evaluate(
    async ([version, fresh]) => {
      if (fresh) {
        await new Promise((resolve, reject) => {
          const request = indexedDB.deleteDatabase('Quillory');
          request.onsuccess = resolve;
          request.onerror = reject;
        });
      }
      const held = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open('Quillory', version);
        request.onupgradeneeded = () => {
          if (!request.result.objectStoreNames.contains('records')) request.result.createObjectStore('records');
        };
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      (window as unknown as { held: IDBDatabase }).held = held;
    },
    [version, fresh] as const,
  );
  return tab;
}

test('a tab of an earlier version holding the store: the window says to close it, and opens once it is closed', async () => {
  await (await openApp(browser, site)).close();
  const earlier = await holdingTab(3, true);
  const page = await browser.context.newPage();
  await page.goto(`${site.origin}/index.html`);
  await page.waitForSelector('.startup-error');
  assert.equal(await page.locator('.startup-error').innerText(), STATUS_CLOSE_OTHER_TABS);

  await earlier.evaluate(() => (window as unknown as { held: IDBDatabase }).held.close());
  await page.waitForSelector('.app');
  await earlier.close();
  await page.close();
});

test('a newer version opened in another tab: this tab closes its store at once and says to reload', async () => {
  const page = await openApp(browser, site, { records: savedCallRecords([oneHourCall(Date.UTC(2026, 0, 5, 9), 1)]) });
  // Once a search has answered, the page's worker holds a connection of its own too.
  await page.getByTitle('Session history & memory').click();
  await memoryWorker(page);
  assert.equal((await searchOnceIndexed(page, 'pricing')).length > 0, true);
  const newer = await holdingTab(99, false);
  await waitFor(async () => (await statusText(page)) === STATUS_UPDATED_ELSEWHERE, 'the notice to reload');
  await newer.close();
  await page.close();
});
