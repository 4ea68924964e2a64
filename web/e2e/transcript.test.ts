// The live transcript pane of a long call in Chromium: only rows near view are in the page, in time
// order, the pane follows new entries to the end, and what a user sees can be selected and copied.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import type { TranscriptEntry } from '../src/types';
import type { TestBrowser } from './harness/browser';
import type { ModulePages } from './harness/modulePages';
import { browserSuite } from './harness/suite';
import { waitFor } from './harness/waitFor';

const CALL_LENGTH = 3_000;
/** Far fewer than the call holds: a 600 px pane shows about 15 rows, plus a few either side. */
const MOST_ROWS_DRAWN = 80;

let pages: ModulePages;
let browser: TestBrowser;
let page: Page;

// Every seventh text is long enough to wrap, so rows differ in height; every 50th entry's text
// arrived a little before the previous one's, so list order is not time order.
function callEntries(): TranscriptEntry[] {
  return Array.from({ length: CALL_LENGTH }, (_, n) => ({
    id: `${n}-x`,
    t: 1_000 * n - (n % 50 === 0 && n > 0 ? 1_500 : 0),
    speaker: n % 2 === 0 ? 'You' : 'Them',
    text: n % 7 === 0 ? `entry ${n} ${'and a long remark about the rollout '.repeat(6)}` : `entry ${n}`,
  }));
}

const numberOf = (text: string) => Number(/^entry (\d+)/.exec(text)![1]);

function drawn(): Promise<{ rows: string[]; seen: string[] }> {
  return page.evaluate('window.transcriptTest.drawn()') as Promise<{ rows: string[]; seen: string[] }>;
}

/** The entry numbers in time order, as `sortEntries` gives them. */
const timeOrder = (entries: TranscriptEntry[]) =>
  [...entries].sort((a, b) => a.t - b.t).map((entry) => numberOf(entry.text));

browserSuite({ pages: 'modules-alone' }, async (suite) => {
  ({ pages, browser } = suite);
  page = await browser.context.newPage();
  await page.goto(`${pages.origin}/e2e/pages/transcript.html`);
  await page.waitForFunction(() => 'transcriptTest' in window);
});

test('a long call draws only rows near the end, in time order, and follows a new entry there', async () => {
  const entries = callEntries();
  await page.evaluate((list) => (window as unknown as { transcriptTest: { show(l: unknown): void } }).transcriptTest.show(list), entries);
  await waitFor(async () => (await drawn()).seen.map(numberOf).includes(CALL_LENGTH - 1), 'the last entry in view');

  const { rows, seen } = await drawn();
  assert.ok(rows.length <= MOST_ROWS_DRAWN, `${rows.length} rows in the page`);
  const order = timeOrder(entries);
  const firstDrawn = order.indexOf(numberOf(rows[0]!));
  assert.deepEqual(rows.map(numberOf), order.slice(firstDrawn, firstDrawn + rows.length));
  assert.ok(seen.length >= 5, `${seen.length} rows in view`);
  assert.ok(await page.evaluate('window.transcriptTest.atEnd()'));

  // Arrived after the last one but timed before it: drawn in its place by time, the view at the end.
  const late: TranscriptEntry = { id: 'late', t: entries.at(-1)!.t - 10, speaker: 'Them', text: `entry ${CALL_LENGTH}` };
  await page.evaluate((entry) => (window as unknown as { transcriptTest: { append(e: unknown): void } }).transcriptTest.append(entry), late);
  await waitFor(async () => (await drawn()).seen.map(numberOf).includes(CALL_LENGTH - 1), 'the last entry in view after an append');
  const after = (await drawn()).rows.map(numberOf);
  assert.deepEqual(after.slice(-2), [CALL_LENGTH, CALL_LENGTH - 1]);
  assert.ok(await page.evaluate('window.transcriptTest.atEnd()'));
});

test('scrolled to the top the first entries show, and selecting the pane copies what is drawn in order', async () => {
  await page.evaluate((list) => (window as unknown as { transcriptTest: { show(l: unknown): void } }).transcriptTest.show(list), callEntries());
  await page.evaluate('window.transcriptTest.scrollTo(0)');
  await waitFor(async () => (await drawn()).seen.map(numberOf)[0] === 0, 'the first entry in view');

  const { rows, seen } = await drawn();
  assert.ok(rows.length <= MOST_ROWS_DRAWN, `${rows.length} rows in the page`);
  const copied = (await page.evaluate('window.transcriptTest.selectPane()')) as string;
  let from = 0;
  for (const text of seen.map((row) => row.trim())) {
    const at = copied.indexOf(text, from);
    assert.ok(at >= from, `"${text.slice(0, 20)}…" is copied, after the rows above it`);
    from = at + text.length;
  }
  assert.match(copied, /^YOU\s*entry 0\b/);
});
