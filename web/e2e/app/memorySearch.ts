// Asking the history panel's memory search in the built pages, again while the saved calls are
// still being indexed (the panel then says the index is not complete yet and shows no results).
//
//   const sources = await searchOnceIndexed(page, 'pricing');   // the sources of the results, best first
//   const reads = await countIndexReads(await memoryWorker(page));   // where the search read the index

import type { Page, Worker } from 'playwright-core';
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

/** The page's worker for the search index, once it has started. */
export async function memoryWorker(page: Page): Promise<Worker> {
  const started = () => page.workers().find((worker) => /memoryWorker/.test(worker.url()));
  await waitFor(async () => started() !== undefined, 'the search index\'s worker to start', 60_000);
  return started()!;
}

/** From now on counts the reads of the search index's postings in `where` (a page or a worker); the returned function reads the count. */
export async function countIndexReads(where: Page | Worker): Promise<() => Promise<number>> {
  const evaluate = <R>(script: () => R) => ('mainFrame' in where ? where.evaluate(script) : where.evaluate(script));
  await evaluate(() => {
    const scope = globalThis as unknown as { indexReads: number };
    scope.indexReads = 0;
    const prototype = IDBObjectStore.prototype as unknown as Record<string, (...args: unknown[]) => unknown>;
    for (const name of ['get', 'getAll', 'getAllKeys']) {
      const read = prototype[name]!;
      prototype[name] = function (this: IDBObjectStore, ...args: unknown[]) {
        if (this.name === 'memoryGroups' || this.name === 'memorySegments') scope.indexReads += 1;
        return read.apply(this, args);
      };
    }
  });
  return () => evaluate(() => (globalThis as unknown as { indexReads: number }).indexReads);
}
