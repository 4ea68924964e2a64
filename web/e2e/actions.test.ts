// Action items and the pre-call brief in the built pages: a saved call's items are extracted from
// the chat stand-in's reply and a meeting downloads as a calendar file; a brief is written from the
// typed fields and the matching document.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { RecordedRequest } from '../testing/standIn';
import type { SavedCall } from '../src/types';
import type { TestSite } from '../testing/server';
import { openApp } from './app/openApp';
import { savedCallRecords } from './app/savedCalls';
import type { TestBrowser } from './harness/browser';
import { browserSuite } from './harness/suite';

const CHAT = '/openai/v1/chat/completions';
const STARTED = Date.UTC(2026, 1, 20, 14, 0, 0);
const CALL = {
  id: String(STARTED),
  startedAt: STARTED,
  endedAt: STARTED + 600_000,
  profileId: 'sales',
  title: 'Can we see the roadmap next week?',
  entries: [
    { id: `${STARTED + 1000}-a`, t: STARTED + 1000, speaker: 'Them', text: 'Can we see the roadmap next week?' },
    { id: `${STARTED + 2000}-b`, t: STARTED + 2000, speaker: 'You', text: 'Monday at three works, I will send a recap.' },
  ],
  summary: '## Summary\nRoadmap demo agreed.',
  followUp: '',
} satisfies SavedCall;
const ITEMS_REPLY =
  'Here are the actions:\n```json\n' +
  JSON.stringify([
    { type: 'meeting', title: 'Roadmap demo, Q&A; v2', detail: 'Walk through the roadmap\nand answer questions.', when: '2026-03-02T15:00:00Z', durationMins: 45 },
    { type: 'email', title: 'Send the recap', detail: 'Recap of today.' },
  ]) +
  '\n```\nLet me know if you need more.';

let site: TestSite;
let browser: TestBrowser;

browserSuite({}, (suite) => ({ site, browser } = suite));

function chatMessages(request: RecordedRequest): Array<{ role: string; content: string }> {
  return (request.json as { messages: Array<{ role: string; content: string }> }).messages;
}

test('a saved call yields its action items, and a meeting downloads as a calendar file', async () => {
  site.reset();
  const page = await openApp(browser, site, {
    storage: { 'Quillory.groqKey': GROQ_TEST_KEY },
    records: savedCallRecords([CALL]),
  });
  await page.getByTitle('Session history & memory').click();
  await page.locator('.history-open').first().click();
  await page.waitForSelector('.summary-view');

  site.groq.queueReplies('chat', ITEMS_REPLY);
  await page.getByRole('button', { name: '⚡ Extract action items' }).click();
  await page.waitForSelector('.action-row');

  const [request] = site.groq.requestsTo(CHAT);
  assert.ok(request, 'the extraction went to the chat stand-in');
  assert.equal(
    chatMessages(request)[1]!.content,
    'Profile: Sales\nTranscript (You/Them):\nThem: Can we see the roadmap next week?\nYou: Monday at three works, I will send a recap.',
  );
  assert.deepEqual(await page.locator('.action-badge').allInnerTexts(), ['MEETING', 'EMAIL']);
  assert.deepEqual(await page.locator('.action-title').allInnerTexts(), ['Roadmap demo, Q&A; v2', 'Send the recap']);

  const downloading = page.waitForEvent('download');
  await page.locator('.action-row').first().getByRole('button', { name: 'Confirm' }).click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), 'roadmap-demo-q-a-v2.ics');
  const ics = await readFile(await download.path(), 'utf8');
  const lines = ics.split('\r\n');
  assert.equal(lines.at(-1), '', 'every line ends in CR LF');
  assert.deepEqual(lines.filter((line) => /^(DTSTART|DTEND|SUMMARY|DESCRIPTION):/.test(line)), [
    'DTSTART:20260302T150000Z',
    'DTEND:20260302T154500Z',
    'SUMMARY:Roadmap demo\\, Q&A\\; v2',
    'DESCRIPTION:Walk through the roadmap\\nand answer questions.',
  ]);
  assert.equal(await page.locator('.action-status').innerText(), 'Calendar invite (.ics) downloaded — open it to add to your calendar.');
  await page.close();
});

test('the brief is written from the typed fields and the document that matches the company', async () => {
  site.reset();
  const page = await openApp(browser, site, {
    storage: {
      'Quillory.groqKey': GROQ_TEST_KEY,
      'Quillory.kb.docs': JSON.stringify([
        { id: '1-a', name: 'Acme account', text: 'Acme Logistics renews in May and wants route planning.', addedAt: 1 },
      ]),
    },
  });
  await page.getByRole('button', { name: '📋 Brief' }).click();
  await page.getByPlaceholder('Company (e.g. Northwind Traders)').fill('Acme Logistics');

  site.groq.queueReplies('chat', '## Who\nLimited info — confirm on the call\n## Likely Priorities\n- Route planning');
  await page.getByRole('button', { name: 'Generate brief' }).click();
  await page.waitForSelector('.brief .card.suggestion');

  assert.equal(await page.locator('.brief .card.suggestion .pre').innerText(), '## Who\nLimited info — confirm on the call\n## Likely Priorities\n- Route planning');
  const [request] = site.groq.requestsTo(CHAT);
  assert.ok(request, 'the brief went to the chat stand-in');
  assert.equal(
    chatMessages(request)[1]!.content,
    'Person: (unknown)\nCompany: Acme Logistics\nNotes:\n(none provided)\n\n' +
      'Your material (for "Your Relevant Assets" — cite source names):\n' +
      '- [Acme account] Acme Logistics renews in May and wants route planning.',
  );
  await page.close();
});
