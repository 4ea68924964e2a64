// A whole call in the built pages: two voices on two channels become transcript entries through the
// Groq stand-in, End & Summarize summarises the whole transcript and stores the call; and a call
// whose share brings no audio warns, records "You only" and reports it to the hosted service.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import type { SavedCall } from '../src/types';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { TestSite } from '../testing/server';
import { openApp, statusText } from './app/openApp';
import { storedHistory, storedRecord } from './app/savedCalls';
import type { TestBrowser } from './harness/browser';
import { displayMediaScript } from './harness/displayMedia';
import { makeSpeechWav } from './harness/speech';
import { browserSuite } from './harness/suite';
import { HANG_LIMIT_MS, waitFor } from './harness/waitFor';

const YOU_PHRASES = ['Thanks for joining the call today.', 'What budget do you have for the new platform?'];
const THEM_PHRASES = ['Happy to be here, the team is excited.', 'We set aside about forty thousand dollars.'];
const TRANSCRIPTIONS = '/openai/v1/audio/transcriptions';
const CHAT = '/openai/v1/chat/completions';
const SUMMARY = '## Summary\nThey have a budget of forty thousand dollars.';

let site: TestSite;
let browser: TestBrowser;
let themWav: string;

browserSuite({ microphone: () => makeSpeechWav(YOU_PHRASES, { pauseMs: 1_500, leadMs: 800 }) }, async (suite) => {
  ({ site, browser } = suite);
  themWav = await makeSpeechWav(THEM_PHRASES, { pauseMs: 1_500, leadMs: 1_500, voice: 'en-gb' });
});

interface Row {
  speaker: string;
  text: string;
}

function transcriptRows(page: Page): Promise<Row[]> {
  return page.$$eval('.pane.transcript .line', (lines) =>
    lines.map((line) => ({
      speaker: line.querySelector('.who')?.textContent ?? '',
      text: line.querySelector('.what')?.textContent ?? '',
    })),
  );
}

async function youShareWidth(page: Page): Promise<string | null> {
  return page.evaluate(() => (document.querySelector('.tr-you') as HTMLElement | null)?.style.width ?? null);
}

test('a whole call: both voices become entries, End & Summarize summarises and stores the call', async () => {
  site.reset();
  const replies = Array.from({ length: 12 }, (_, i) => `Utterance number ${i + 1}.`);
  site.groq.queueReplies('transcribe', ...replies);
  const page = await openApp(browser, site, {
    storage: { 'Quillory.groqKey': GROQ_TEST_KEY },
    initScripts: [await displayMediaScript({ kind: 'speech', wav: themWav })],
  });
  await page.locator('.toggle input').uncheck();
  await page.getByRole('button', { name: 'Start Call' }).click();
  await page.waitForSelector('.rec-indicator');
  assert.equal(await statusText(page), 'Recording — You + Them');
  assert.equal(await page.locator('.chip.on').count(), 2);

  const widths = new Set<string>();
  // The loop ends as soon as both voices are in; a loaded machine lags real time.
  const deadline = Date.now() + HANG_LIMIT_MS;
  while (Date.now() < deadline) {
    const width = await youShareWidth(page);
    if (width) widths.add(width);
    const rows = await transcriptRows(page);
    const speakers = new Set(rows.map((row) => row.speaker));
    if (rows.length >= 4 && speakers.size === 2 && widths.size >= 2) break;
    await page.waitForTimeout(250);
  }
  const rows = await transcriptRows(page);
  const requests = site.groq.requestsTo(TRANSCRIPTIONS);
  assert.ok(rows.length >= 4, `entries: ${JSON.stringify(rows)}`);
  assert.deepEqual(new Set(rows.map((row) => row.speaker)), new Set(['You', 'Them']));
  assert.equal(rows.length, requests.length, 'every transcription became one entry');
  assert.ok(requests.every((request) => request.headers.authorization === `Bearer ${GROQ_TEST_KEY}`));
  assert.ok(widths.size >= 2, `the talk ratio moved: ${[...widths].join(', ')}`);

  site.groq.queueReplies('chat', SUMMARY);
  const entriesAtEnd = await page.evaluate(() => document.querySelectorAll('.pane.transcript .line').length);
  await page.getByRole('button', { name: 'End & Summarize' }).click();
  await page.waitForFunction(() => document.querySelector('.summary-view') !== null);
  // The summary shows before its save has finished; the status follows the save.
  await waitFor(async () => (await statusText(page)) === 'Summary ready. Saved to history.', 'the saved summary');
  assert.match(await page.locator('.summary-view').innerText(), /forty thousand dollars/);

  const summaryRequest = site.groq.requestsTo(CHAT).at(-1)!;
  const messages = (summaryRequest.json as { messages: Array<{ role: string; content: string }> }).messages;
  const expectedTranscript = rows
    .slice(0, entriesAtEnd)
    .map((row) => `${row.speaker}: ${row.text}`)
    .join('\n');
  assert.equal(messages[1].content, `Full transcript (You/Them):\n\n${expectedTranscript}`);

  const index = await storedHistory(page);
  assert.equal(index?.length, 1);
  const saved = await storedRecord<SavedCall>(page, `Quillory.session.${index![0].id}`);
  assert.equal(saved?.summary, SUMMARY);
  assert.equal(saved?.entries.length, entriesAtEnd);
  await page.close();
});

for (const [kind, reason, banner] of [
  ['declined', 'cancelled', "You didn't share the other participants' audio"],
  ['no-audio', 'no-audio-track', 'You shared a screen or window but not its audio'],
] as const) {
  test(`a share that is ${kind} warns, records You only and tells the hosted service "${reason}"`, async () => {
    site.reset();
    const page = await openApp(browser, site, {
      storage: { 'Quillory.groqKey': GROQ_TEST_KEY },
      initScripts: [await displayMediaScript({ kind })],
    });
    await page.getByRole('button', { name: 'Start Call' }).click();
    await page.waitForSelector('.rec-indicator');
    assert.equal(await statusText(page), 'Recording — You only');
    const alert = page.getByRole('alert');
    assert.match(await alert.innerText(), new RegExp(banner.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    await waitFor(() => site.hosted.requestsTo('/track').length > 0, 'the usage request');
    const track = site.hosted.requestsTo('/track');
    assert.equal(track.length, 1);
    assert.deepEqual(track[0].query, { e: 'them_no_audio', v: reason });
    assert.equal(track[0].headers.authorization, undefined);

    await page.getByRole('button', { name: 'Share their audio' }).click();
    await page.waitForFunction(() => document.querySelector('[role=alert]')?.textContent?.includes('Still no audio'));
    assert.equal(await statusText(page), 'Re-opening the share picker…');
    assert.equal(site.hosted.requestsTo('/track').length, 1, 'a failed re-share sends no usage request');
    await page.getByRole('button', { name: 'End & Summarize' }).click();
    await page.waitForSelector('[role=alert]', { state: 'detached' });
    await page.close();
  });
}

test('a hosted call whose token is refused mid-call goes on with a new token and saves its summary', async () => {
  site.reset();
  site.hosted.queueReplies('transcribe', ...Array.from({ length: 12 }, (_, i) => `Hosted utterance ${i + 1}.`));
  const page = await openApp(browser, site, {
    storage: { 'Quillory.llmProvider': 'proxy', 'Quillory.sttProvider': 'proxy' },
    initScripts: [await displayMediaScript({ kind: 'speech', wav: themWav })],
  });
  await page.locator('.toggle input').uncheck();
  await page.getByRole('button', { name: 'Start Call' }).click();
  await page.waitForSelector('.rec-indicator');

  const transcriptions = () => site.hosted.requestsTo('/v1/transcribe');
  const waitForTranscriptions = async (count: number) => {
    await waitFor(() => transcriptions().length >= count, `${count} transcriptions`);
  };
  await waitForTranscriptions(1);
  const refusedToken = `Bearer ${[...site.hosted.tokens][0]}`;
  site.hosted.revokeTokens();
  await waitForTranscriptions(transcriptions().length + 2);

  site.hosted.queueReplies('chat', SUMMARY);
  await page.getByRole('button', { name: 'End & Summarize' }).click();
  await page.waitForFunction(() => document.querySelector('.summary-view') !== null);
  // The summary shows before its save has finished; the status follows the save.
  await waitFor(async () => (await statusText(page)) === 'Summary ready. Saved to history.', 'the saved summary');

  const requests = site.hosted.requests;
  const sessions = requests.flatMap((r, index) => (r.path === '/auth/session' ? [index] : []));
  assert.equal(sessions.length, 2, 'one session at mount, one after the refusal');
  const hostedWork = (r: (typeof requests)[number]) => r.path === '/v1/transcribe' || r.path === '/v1/chat';
  const refused = requests.slice(0, sessions[1]).filter((r) => hostedWork(r) && r.headers.authorization === refusedToken);
  assert.ok(refused.length >= 1, 'a request went with the refused token');
  const renewed = `Bearer ${[...site.hosted.tokens][0]}`;
  const later = requests.slice(sessions[1] + 1).filter(hostedWork);
  assert.deepEqual(new Set(later.map((r) => r.path)), new Set(['/v1/transcribe', '/v1/chat']), 'transcriptions and the summary');
  assert.deepEqual(new Set(later.map((r) => r.headers.authorization)), new Set([renewed]), 'every later request carries the new token');

  await page.getByTitle('Session history & memory').click();
  assert.equal(await page.locator('.history-row').count(), 1, 'the call is in the history');
  await page.close();
});
