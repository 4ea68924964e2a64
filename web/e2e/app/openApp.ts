// Opens the built main window in a fresh page, with page storage seeded before the first script runs.
//
//   const page = await openApp(browser, site, { storage: { 'Quillory.groqKey': GROQ_TEST_KEY } });
//
// The seed is written once per page: a reload finds what the app itself stored, not the seed again.

import type { Page } from 'playwright-core';
import type { TestSite } from '../../testing/server';
import type { TestBrowser } from '../harness/browser';

export interface OpenAppOptions {
  storage?: Record<string, string>;
  /** Init scripts (such as the share picker's stand-in) to run before the page's own. */
  initScripts?: string[];
  viewport?: { width: number; height: number };
}

const SEED_MARK = 'quillory-test-seeded';

export async function openApp(browser: TestBrowser, site: TestSite, options: OpenAppOptions = {}): Promise<Page> {
  const page = await browser.context.newPage();
  await page.setViewportSize(options.viewport ?? { width: 1120, height: 740 });
  for (const script of options.initScripts ?? []) await page.addInitScript(script);
  const seed = { 'quillory.onboarded': '1', ...options.storage };
  await page.addInitScript(
    ([values, mark]) => {
      if (sessionStorage.getItem(mark)) return;
      localStorage.clear();
      for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
      sessionStorage.setItem(mark, '1');
    },
    [seed, SEED_MARK] as const,
  );
  await page.goto(`${site.origin}/index.html`);
  await page.waitForSelector('.app');
  return page;
}

export function statusText(page: Page): Promise<string> {
  return page.locator('.statusbar .status-text').innerText();
}

export async function storedJson<T>(page: Page, key: string): Promise<T | null> {
  const raw = await page.evaluate((name) => localStorage.getItem(name), key);
  return raw === null ? null : (JSON.parse(raw) as T);
}
