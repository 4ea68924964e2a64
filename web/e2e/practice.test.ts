// The practice call in the built pages: "▶ Demo" plays the scripted call on the page's clock, the
// answer and the coach are grounded in the demo document, and End & Summarize saves the call.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import { DEMO_DOC, DEMO_SCRIPT } from '../src/meeting/practiceScript';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { RecordedRequest } from '../testing/standIn';
import type { TestSite } from '../testing/server';
import { openApp, statusText } from './app/openApp';
import { storedHistory, storedRecord } from './app/savedCalls';
import type { TestBrowser } from './harness/browser';
import { browserSuite } from './harness/suite';
import { waitFor } from './harness/waitFor';

const CHAT = '/openai/v1/chat/completions';
const USER_DOC = { id: '1700000000000-abcde', name: 'Battlecard', text: 'Our edge: setup in a day.', addedAt: 1_700_000_000_000 };
const DEMO_PASSAGE = `- [${DEMO_DOC.name}] ${DEMO_DOC.text.replace(/\s+/g, ' ')}`;
const ANSWER_REPLY = 'The Pro plan is $49 per seat per month; annual billing saves 20%.';
const AUTO_REPLY = '- Ask what ramp time costs them today';
// The demo plays on the page's clock: each step it is waited for may take up to half a minute.
const DEMO_STEP_WAIT_MS = 30_000;
const CLOSING_REPLY = '- Quote $49 per seat, 20% off annual\n- Offer the SOC 2 report';

let site: TestSite;
let browser: TestBrowser;

browserSuite({}, (suite) => ({ site, browser } = suite));

function userMessage(request: RecordedRequest): string {
  return (request.json as { messages: Array<{ role: string; content: string }> }).messages[1]!.content;
}

const lineTexts = (page: Page) => page.locator('.pane.transcript .line .what').allInnerTexts();
const coachCard = (page: Page) => page.locator('.card.suggestion .pre');

test('the demo plays its lines on the page clock, answers and coaches from the demo document, and saves at End', async () => {
  site.reset();
  await browser.context.clock.install();
  const page = await openApp(browser, site, {
    storage: { 'Quillory.groqKey': GROQ_TEST_KEY, 'Quillory.kb.docs': JSON.stringify([USER_DOC]) },
  });
  // Page time stands still from here on; only runFor moves it.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100));

  await page.getByTitle('Play a scripted demo call').click();
  await page.waitForSelector('.rec-indicator');
  await waitFor(async () => (await statusText(page)) === 'Demo call — playing…', 'the playing status', DEMO_STEP_WAIT_MS);
  assert.deepEqual(await page.locator('.chans .chip.on').allTextContents(), ['You', 'Them']);

  await page.clock.runFor(3_400);
  await waitFor(async () => (await lineTexts(page)).length === 2, 'the first two lines', DEMO_STEP_WAIT_MS);
  assert.deepEqual(await lineTexts(page), DEMO_SCRIPT.slice(0, 2).map((line) => line.text));

  // Line 6 asks the price: the answer comes from the demo document.
  await page.clock.runFor(15_200 - 3_400);
  await waitFor(async () => (await lineTexts(page)).length === 6, 'the price question', DEMO_STEP_WAIT_MS);
  site.groq.queueReplies('chat', ANSWER_REPLY);
  await page.keyboard.press('Control+Enter');
  await page.waitForSelector('.card.answer .sources');
  assert.equal(await page.locator('.card.answer .sources').innerText(), `Grounded in: ${DEMO_DOC.name}`);
  assert.ok(userMessage(site.groq.requestsTo(CHAT)[0]!).includes(DEMO_PASSAGE));

  site.groq.queueReplies('chat', AUTO_REPLY, CLOSING_REPLY);
  await page.clock.runFor(18_000 - 15_200);
  await waitFor(async () => (await coachCard(page).count()) === 1, 'the automatic coach card', DEMO_STEP_WAIT_MS);
  assert.equal(await coachCard(page).innerText(), AUTO_REPLY);
  assert.equal((await lineTexts(page)).length, 7);

  await page.clock.runFor(22_800 - 18_000);
  await waitFor(async () => (await coachCard(page).innerText()) === CLOSING_REPLY, 'the closing coach card', DEMO_STEP_WAIT_MS);
  assert.deepEqual(await lineTexts(page), DEMO_SCRIPT.map((line) => line.text));
  await waitFor(async () => (await statusText(page)) === 'Demo done — try Ctrl+Enter (answer) or End & Summarize.', 'the done status', DEMO_STEP_WAIT_MS);

  const coachRequests = site.groq.requestsTo(CHAT).slice(1);
  assert.equal(coachRequests.length, 2);
  const closing = userMessage(coachRequests[1]!);
  assert.ok(closing.includes(`You: ${DEMO_SCRIPT[8]!.text}`), closing);
  assert.ok(closing.includes(`Relevant from your material (cite the source if you use it):\n${DEMO_PASSAGE}`), closing);

  const docs = await storedRecord<Array<{ name: string; text: string }>>(page, 'Quillory.kb.docs');
  assert.deepEqual(docs?.map((doc) => doc.name), [DEMO_DOC.name, USER_DOC.name]);
  assert.deepEqual(docs?.[1], USER_DOC);

  site.groq.queueReplies('chat', '## Summary\nThe demo call.');
  await page.getByRole('button', { name: 'End & Summarize' }).click();
  await waitFor(async () => (await statusText(page)) === 'Summary ready. Saved to history.', 'the saved summary', DEMO_STEP_WAIT_MS);
  const index = await storedHistory(page);
  assert.equal(index?.length, 1);
  const saved = await storedRecord<{ entries: unknown[]; summary: string }>(page, `Quillory.session.${index![0]!.id}`);
  assert.equal(saved?.entries.length, 9);
  assert.equal(saved?.summary, '## Summary\nThe demo call.');

  assert.deepEqual(site.hosted.requests.map((request) => request.path), [], 'no usage request or other hosted call');
  await page.close();
});
