// Asking the history panel's memory search in the built pages, again while the saved calls are
// still being indexed (the panel then says the index is not complete yet and shows no results).
//
//   const sources = await searchOnceIndexed(page, 'pricing');   // the sources of the results, best first

import type { Page } from 'playwright-core';
import { waitFor } from '../harness/waitFor';

const FIELD = 'e.g. "what did they say about pricing?"';

/** The sources of the results, or the panel's notice when the index was not complete yet. */
export async function searchMemory(page: Page, query: string): Promise<string[]> {
  const field = page.getByPlaceholder(FIELD);
  // A blank search empties the answer first, so the one waited for below is this query's.
  await field.fill('');
  await field.press('Enter');
  await waitFor(async () => (await page.locator('.mem-hit, .mem-notice').count()) === 0, 'the answer to be emptied');
  await field.fill(query);
  await field.press('Enter');
  await waitFor(async () => (await page.locator('.mem-hit, .mem-notice').count()) > 0, `an answer to "${query}"`, 120_000);
  return page.locator('.mem-hit .history-meta, .mem-notice').allInnerTexts();
}

/** Asks until the index holds every saved call; the limit only catches an indexing that hangs. */
export async function searchOnceIndexed(page: Page, query: string, ms = 300_000): Promise<string[]> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const answer = await searchMemory(page, query);
    if ((await page.locator('.mem-notice').count()) === 0) return answer;
    await page.waitForTimeout(250);
  }
  throw new Error(`the memory index was still not complete after ${ms / 1000} s`);
}
