// Opens the built main window in a fresh page, with page storage seeded before the first script runs
// and, when given, records written into the page's record store before the app first opens it.
//
//   const page = await openApp(browser, site, { storage: { 'Quillory.groqKey': GROQ_TEST_KEY } });
//
// The seed is written once per page, into an emptied record store: a reload finds what the app
// itself stored, not the seed again.

import type { BrowserContext, Page } from 'playwright-core';
import type { TestSite } from '../../testing/server';
import type { TestBrowser } from '../harness/browser';
import { writeRecords } from './savedCalls';

export interface OpenAppOptions {
  storage?: Record<string, string>;
  /** Record-store keys (saved calls, documents) and their JSON texts. */
  records?: Record<string, string>;
  /** Init scripts (such as the share picker's stand-in) to run before the page's own. */
  initScripts?: string[];
  viewport?: { width: number; height: number };
}

const SEED_MARK = 'quillory-test-seeded';

export async function openApp(browser: TestBrowser, site: TestSite, options: OpenAppOptions = {}): Promise<Page> {
  // A page an earlier failed test left open would hold the record store open, and the emptying of
  // the store below would then wait for it forever: one test at a time has a page.
  await Promise.all(browser.context.pages().map((open) => open.close()));
  const page = await browser.context.newPage();
  await page.setViewportSize(options.viewport ?? { width: 1120, height: 740 });
  for (const script of options.initScripts ?? []) await page.addInitScript(script);
  const seed = { 'quillory.onboarded': '1', ...options.storage };
  await page.addInitScript(
    ([values, mark]) => {
      if (sessionStorage.getItem(mark)) return;
      localStorage.clear();
      // Queued ahead of the page's own opening of the record store, so each page starts empty.
      indexedDB.deleteDatabase('Quillory');
      for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
      sessionStorage.setItem(mark, '1');
    },
    [seed, SEED_MARK] as const,
  );
  if (options.records) {
    // Any page of the origin will do, as long as it is not the app: the server answers unknown paths
    // with the app, which would move the seeded key out of page storage before the real page opens.
    const seeding = `${site.origin}/seeding-the-record-store`;
    await page.route(seeding, (route) =>
      route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>seeding</title>' }),
    );
    await page.goto(seeding);
    await writeRecords(page, options.records);
  }
  await page.goto(`${site.origin}/index.html`);
  await page.waitForSelector('.app');
  return page;
}

/**
 * The main window in a new page of a browser started again on a profile, for a user who had passed
 * the welcome. Chromium writes page storage out a few seconds after it changes, so a browser killed
 * soon after the seed was written may have lost it; the record store is what such a test reads.
 */
export async function reopenApp(context: BrowserContext, site: TestSite): Promise<Page> {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1120, height: 740 });
  await page.addInitScript(() => {
    if (localStorage.getItem('quillory.onboarded') === null) localStorage.setItem('quillory.onboarded', '1');
  });
  await page.goto(`${site.origin}/index.html`);
  await page.waitForSelector('.app');
  return page;
}

export function statusText(page: Page): Promise<string> {
  return page.locator('.statusbar .status-text').innerText();
}

/** Opens the history panel and waits until it lists the saved calls: they are read after the window is drawn. */
export async function openHistory(page: Page): Promise<void> {
  await page.getByTitle('Session history & memory').click();
  await page.locator('.history').waitFor();
  await page.locator('.history .listing').waitFor({ state: 'detached' });
}
