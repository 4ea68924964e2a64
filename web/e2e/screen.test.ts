// Screen reading in the built pages: "Read screen" takes one frame of a shared window, the packaged OCR
// engine reads its two lines, and the next answer sends them to the chat service.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { RecordedRequest } from '../testing/standIn';
import type { TestSite } from '../testing/server';
import { openApp, statusText } from './app/openApp';
import type { TestBrowser } from './harness/browser';
import { displayMediaScript } from './harness/displayMedia';
import { makeSpeechWav } from './harness/speech';
import { browserSuite } from './harness/suite';

const CHAT = '/openai/v1/chat/completions';
const QUESTION = 'What does the enterprise plan cost?';
const SCREEN_LINES = ['Enterprise plan 40 dollars per seat', 'Volume discount from 50 seats'];
// A blocked engine hangs instead of failing: the test bounds its own wait.
const OCR_WAIT_MS = 60_000;

let site: TestSite;
let browser: TestBrowser | undefined;

const suite = browserSuite({ browser: false }, (ready) => ({ site } = ready));

function userMessage(request: RecordedRequest): string {
  const { messages } = request.json as { messages: Array<{ role: string; content: string }> };
  return messages.find((message) => message.role === 'user')?.content ?? '';
}

test('the text read off a shared window goes with the next answer', { timeout: 600_000 }, async () => {
  site.reset();
  site.groq.queueReplies('transcribe', QUESTION);
  browser = await suite.launch({ microphoneWav: await makeSpeechWav([QUESTION], { leadMs: 800 }) });
  const page = await openApp(browser, site, {
    storage: { 'Quillory.groqKey': GROQ_TEST_KEY },
    initScripts: [await displayMediaScript({ kind: 'text', lines: SCREEN_LINES })],
  });
  const ocrRequests: string[] = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(site.origin)) ocrRequests.push(request.url());
  });

  await page.getByRole('button', { name: '👁 Read screen' }).click();
  await page.waitForSelector('button:text-is("👁 Screen ✓")', { timeout: OCR_WAIT_MS });
  const expected = SCREEN_LINES.join('\n');
  assert.equal(await statusText(page), `Screen captured (${expected.length} chars) — included in next answer.`);
  assert.deepEqual(ocrRequests, [], 'the OCR engine and data came from the pages themselves');
  const share = await page.evaluate(() => (window as unknown as { __quilloryShare: { requests: unknown[] } }).__quilloryShare.requests);
  assert.deepEqual(share[0], { video: true, audio: false });

  await page.getByRole('button', { name: 'Start Call' }).click();
  await page.waitForSelector(`.pane.transcript .line .what:text-is("${QUESTION}")`);
  site.groq.queueReplies('chat', 'Forty dollars per seat.');
  await page.getByRole('button', { name: 'Answer ⏎' }).click();
  await page.waitForSelector('.card.answer .sources');

  const [answerRequest] = site.groq.requestsTo(CHAT);
  assert.ok(answerRequest, 'the answer went to the chat stand-in');
  assert.ok(userMessage(answerRequest).endsWith(`On-screen text:\n${expected}`), userMessage(answerRequest));
  assert.equal(await page.locator('.card.answer .sources').innerText(), 'Grounded in: Screen');
  await page.close();
});
