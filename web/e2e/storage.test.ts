// Saved calls in the page's record store: far more hours than page storage could hold stay listed
// and searchable across a reload, and what an earlier version left in page storage moves over.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { oneHourCall } from '../testing/hourCalls';
import type { SavedCall } from '../src/types';
import type { TestSite } from '../testing/server';
import { openApp, openHistory } from './app/openApp';
import { savedCallRecords, storedRecord } from './app/savedCalls';
import type { TestBrowser } from './harness/browser';
import { browserSuite } from './harness/suite';
import { searchOnceIndexed } from './app/memorySearch';

const FIRST_START = Date.UTC(2026, 0, 5, 9);
const CALL_COUNT = 45;

/** Hour-long calls, a day apart, each with one word that only it says; the latest first. */
function hourCalls(count: number): SavedCall[] {
  return Array.from({ length: count }, (_, n) => {
    const call = oneHourCall(FIRST_START + n * 86_400_000, n + 1);
    call.entries[500] = { ...call.entries[500]!, text: `The code word is zebra${n}.` };
    return call;
  }).reverse();
}

let site: TestSite;
let browser: TestBrowser;

browserSuite({}, (suite) => ({ site, browser } = suite));

test(`${CALL_COUNT} one-hour calls stay listed, searchable and openable after a reload`, async () => {
  const calls = hourCalls(CALL_COUNT);
  const page = await openApp(browser, site, { records: savedCallRecords(calls) });
  await page.reload();
  await page.waitForSelector('.app');

  await openHistory(page);
  assert.equal(await page.getByText(`Session history (${CALL_COUNT})`).count(), 1);
  // The list draws the rows in view: the first ones, in order.
  const drawn = await page.locator('.history-row .history-title').allInnerTexts();
  assert.deepEqual(drawn, calls.slice(0, drawn.length).map((call) => call.title));
  const oldest = calls.at(-1)!;
  const oldestSource = `Memory: ${oldest.title}`;
  assert.ok((await searchOnceIndexed(page, 'zebra0'))[0]!.startsWith(oldestSource));
  assert.ok((await searchOnceIndexed(page, `zebra${CALL_COUNT - 1}`))[0]!.startsWith(`Memory: ${calls[0]!.title}`));

  await page.locator('.history .history-list:not(.mem-hits)').evaluate((list) => list.scrollTo(0, list.scrollHeight));
  await page.locator('.history-row', { hasText: oldest.title }).click();
  await page.waitForSelector('.summary-view');
  assert.equal(await page.locator('.sv-tlist .line').count(), oldest.entries.length);
  await page.close();
});

test('calls and documents an earlier version kept in page storage move to the record store', async () => {
  const calls = [oneHourCall(FIRST_START + 86_400_000, 2), oneHourCall(FIRST_START, 1)];
  const documents = '[{"id":"1-ab","name":"Pricing","text":"Pro is 59 a seat.","addedAt":1}]';
  const earlier = { ...savedCallRecords(calls), 'Quillory.kb.docs': documents };
  const page = await openApp(browser, site, { storage: earlier });

  await openHistory(page);
  assert.deepEqual(await page.locator('.history-row .history-title').allInnerTexts(), calls.map((call) => call.title));
  assert.deepEqual(await storedRecord<SavedCall>(page, `Quillory.session.${calls[1]!.id}`), calls[1]);
  assert.deepEqual(await storedRecord(page, 'Quillory.kb.docs'), JSON.parse(documents));
  const leftInPageStorage = await page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('Quillory.s') || key === 'Quillory.kb.docs'));
  assert.deepEqual(leftInPageStorage, []);
  await page.close();
});
