// The history in the built pages: saved calls listed and searched, one opened into the summary
// view, and its notes downloaded as Markdown and as PDF (jsPDF arriving only with the PDF); and a
// history of a few hundred calls from an earlier version indexed for search across a killed browser.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import type { Download, Page } from 'playwright-core';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { SavedCall } from '../src/types';
import type { TestSite } from '../testing/server';
import { openApp, openHistory, reopenApp, statusText } from './app/openApp';
import { savedCallRecords, storedHistory } from './app/savedCalls';
import { launchBrowser, launchKillableBrowser, type KillableBrowser, type TestBrowser } from './harness/browser';
import { newProfile, removeProfile } from './harness/restartableBrowser';
import { browserSuite } from './harness/suite';
import { HANG_LIMIT_MS, waitFor } from './harness/waitFor';
import { countIndexReads, memoryWorker, searchMemory, searchOnceIndexed } from './app/memorySearch';
import { oneHourCall } from '../testing/hourCalls';

const PRICING_START = Date.UTC(2026, 2, 9, 23, 45, 7);
const PRICING_CALL = {
  id: String(PRICING_START),
  startedAt: PRICING_START,
  endedAt: PRICING_START + 600_000,
  profileId: 'cs',
  entries: [
    { id: `${PRICING_START + 4_000}-a1`, t: PRICING_START + 4_000, speaker: 'You', text: 'Thanks for making time today.' },
    { id: `${PRICING_START + 9_000}-b2`, t: PRICING_START + 9_000, speaker: 'Them', text: 'What about pricing for *forty* seats?' },
  ],
  summary: '## Key points\n- They asked about pricing for forty seats',
  followUp: 'Hi Dana,\nThe quote follows tomorrow.',
  title: 'Thanks for making time today.',
} satisfies SavedCall;
const ROADMAP_START = PRICING_START + 86_400_000;
const ROADMAP_CALL = {
  id: String(ROADMAP_START),
  startedAt: ROADMAP_START,
  endedAt: ROADMAP_START + 300_000,
  profileId: 'sales',
  entries: [{ id: `${ROADMAP_START + 2_000}-c3`, t: ROADMAP_START + 2_000, speaker: 'Them', text: 'The roadmap slips a quarter.' }],
  summary: '## Roadmap\n- Slips a quarter',
  followUp: '',
  title: 'The roadmap slips a quarter.',
} satisfies SavedCall;

let site: TestSite;
let browser: TestBrowser;

browserSuite({}, (suite) => ({ site, browser } = suite));

async function download(page: Page, button: string): Promise<Download> {
  const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: button }).click()]);
  return file;
}

async function downloadedText(file: Download): Promise<string> {
  return readFile(await file.path(), 'utf8');
}

test('a saved call is found in the memory, opened, and exported as Markdown and PDF notes', async () => {
  const page = await openApp(browser, site, {
    storage: { 'Quillory.groqKey': GROQ_TEST_KEY },
    records: savedCallRecords([ROADMAP_CALL, PRICING_CALL]),
  });
  const scriptsLoaded: string[] = [];
  page.on('request', (request) => {
    if (request.resourceType() === 'script') scriptsLoaded.push(new URL(request.url()).pathname);
  });

  await openHistory(page);
  assert.deepEqual(await page.locator('.history-row .history-title').allInnerTexts(), [ROADMAP_CALL.title, PRICING_CALL.title]);

  assert.equal((await searchOnceIndexed(page, 'what did they say about pricing?')).length, 1);
  assert.match(await page.locator('.mem-hit .history-meta').innerText(), /^Memory: Thanks for making time today\. \(.+\)$/);
  // The search reads the index in the page's worker, none of it on the page thread.
  const [readsInPage, readsInWorker] = await Promise.all([countIndexReads(page), countIndexReads(await memoryWorker(page))]);
  assert.equal((await searchMemory(page, 'roadmap')).length, 1);
  assert.ok((await readsInWorker()) > 0, 'the worker read the postings');
  assert.equal(await readsInPage(), 0);

  await page.getByRole('button', { name: new RegExp(`^${PRICING_CALL.title.replace('.', '\\.')}`) }).click();
  await page.waitForSelector('.summary-view');
  assert.equal(await statusText(page), `Loaded: ${PRICING_CALL.title}`);
  assert.equal(await page.locator('.history').count(), 0);
  assert.equal(await page.locator('.profile-select').inputValue(), 'cs');

  const markdown = await download(page, '⬇ Markdown');
  assert.equal(markdown.suggestedFilename(), 'call-notes-2026-03-09-23-45-07.md');
  const localStart = await page.evaluate((ms) => new Date(ms).toLocaleString(), PRICING_START);
  assert.equal(
    await downloadedText(markdown),
    `# Sales Call Notes\n\n**Date:** ${localStart}\n\n` +
      '## Key points\n- They asked about pricing for forty seats\n## Follow-up Email\n\nHi Dana,\nThe quote follows tomorrow.' +
      '\n\n---\n\n## Full Transcript\n\n' +
      'You: Thanks for making time today.\nThem: What about pricing for \\*forty\\* seats?\n',
  );

  assert.equal(scriptsLoaded.filter((path) => /jspdf/i.test(path)).length, 0, 'jsPDF stays unloaded until a PDF is asked for');
  const pdf = await download(page, '⬇ PDF');
  assert.equal(pdf.suggestedFilename(), 'call-notes-2026-03-09-23-45-07.pdf');
  assert.match(await downloadedText(pdf), /^%PDF-/);
  assert.equal(scriptsLoaded.filter((path) => /jspdf/i.test(path)).length, 1);
  await page.close();
});

test('PDF notes print Polish, Czech, Greek and Russian names with the packaged font, fetched only then', async () => {
  const namesStart = ROADMAP_START + 86_400_000;
  const namesCall = {
    ...ROADMAP_CALL,
    id: String(namesStart),
    startedAt: namesStart,
    endedAt: namesStart + 300_000,
    entries: [
      { id: `${namesStart + 2_000}-d4`, t: namesStart + 2_000, speaker: 'Them', text: 'Łukasz Dvořák and Michał Wiśniewski agreed.' },
      { id: `${namesStart + 3_000}-e5`, t: namesStart + 3_000, speaker: 'You', text: 'Γιώργος and Наталья will join.' },
    ],
    title: 'Łukasz Dvořák and Michał Wiśniewski agreed.',
  } satisfies SavedCall;
  const page = await openApp(browser, site, { records: savedCallRecords([namesCall, PRICING_CALL]) });
  const fontRequests: string[] = [];
  page.on('request', (request) => {
    if (request.url().endsWith('.ttf')) fontRequests.push(request.url());
  });
  const openAndExport = async (title: string) => {
    await page.getByTitle('Session history & memory').click();
    await page.locator('.history-row', { hasText: title }).click();
    await page.waitForSelector('.summary-view');
    return download(page, '⬇ PDF');
  };

  await openAndExport(PRICING_CALL.title);
  assert.deepEqual(fontRequests, [], 'Western European notes need no font of their own');

  const text = execFileSync('pdftotext', ['-enc', 'UTF-8', await (await openAndExport(namesCall.title)).path(), '-']).toString();
  assert.match(text, /Them: Łukasz Dvořák and Michał Wiśniewski agreed\./);
  assert.match(text, /You: Γιώργος and Наталья will join\./);
  assert.deepEqual(fontRequests, [`${site.origin}/fonts/DejaVuSans.ttf`]);
  await page.close();
});

const SEEDED_CALLS = 300;
const INDEXING = /^Indexing saved calls for search: (\d+) of 300$/;

/** Calls an earlier version saved (records and index, no search index), each with a word of its own; latest first. */
function earlierCalls(): SavedCall[] {
  const first = Date.UTC(2025, 5, 2, 9);
  return Array.from({ length: SEEDED_CALLS }, (_, n) => {
    const call = oneHourCall(first + n * 86_400_000, n + 1);
    call.entries = call.entries.slice(0, 150);
    call.entries[70] = { ...call.entries[70]!, text: `The code word is walrus${n}.` };
    return call;
  }).reverse();
}

async function indexedSoFar(page: Page): Promise<number | null> {
  const match = INDEXING.exec(await statusText(page));
  return match ? Number(match[1]) : null;
}

test('a few hundred earlier calls are listed once, indexed across a killed browser, and then found', async () => {
  const calls = earlierCalls();
  const profile = await newProfile();
  let first: KillableBrowser | undefined;
  let restarted: KillableBrowser | undefined;
  try {
    first = await launchKillableBrowser(profile);
    first.context.setDefaultTimeout(HANG_LIMIT_MS);
    const page = await openApp(first, site, { records: savedCallRecords(calls) });
    await openHistory(page);
    assert.equal(await page.getByText(`Session history (${SEEDED_CALLS})`).count(), 1);
    const drawnRows = await page.locator('.history-row').count();
    assert.ok(drawnRows > 0 && drawnRows < 40, `only the rows in view are drawn (${drawnRows})`);

    await waitFor(async () => ((await indexedSoFar(page)) ?? 0) >= 1, 'indexing to begin', 120_000);
    const notice = await searchMemory(page, 'walrus0');
    assert.match(notice[0] ?? '', /^The search index is not complete yet: \d+ of 300 saved calls are indexed\./);
    const killedAt = (await indexedSoFar(page)) ?? 0;
    assert.ok(killedAt < SEEDED_CALLS, 'the browser is killed before indexing has finished');
    // Every process of the browser at once, as a crash or a power cut stops it.
    await first.kill();

    restarted = await launchKillableBrowser(profile);
    restarted.context.setDefaultTimeout(HANG_LIMIT_MS);
    const again = await reopenApp(restarted.context, site);
    await waitFor(async () => (await indexedSoFar(again)) !== null || (await statusText(again)) === '', 'the status after the restart', 60_000);
    const resumedAt = await indexedSoFar(again);
    if (resumedAt !== null) assert.ok(resumedAt >= killedAt, `indexing goes on from ${killedAt}, not from 0 (${resumedAt})`);

    const index = await storedHistory(again);
    assert.deepEqual(index?.map((row) => row.id), calls.map((call) => call.id), 'nothing missing, nothing listed twice');
    await openHistory(again);
    assert.equal(await again.getByText(`Session history (${SEEDED_CALLS})`).count(), 1);
    const titles = await again.locator('.history-row .history-title').allInnerTexts();
    assert.deepEqual(titles, calls.slice(0, titles.length).map((call) => call.title));

    await waitFor(async () => (await indexedSoFar(again)) === null, 'indexing to finish', 300_000);
    for (const n of [0, SEEDED_CALLS - 1, Math.max(killedAt - 1, 0)]) {
      const call = calls[SEEDED_CALLS - 1 - n]!;
      const sources = await searchMemory(again, `walrus${n}`);
      assert.equal(sources.length, 1, `walrus${n} is in one chunk of one call`);
      assert.ok(sources[0]!.startsWith(`Memory: ${call.title} (`), sources[0]);
    }
    assert.equal((await searchMemory(again, 'pricing renewal')).length, 6);
  } finally {
    await restarted?.close();
    await first?.kill();
    await removeProfile(profile);
  }
});

test('once the saved calls scroll, a click on the centre or the right half of a ✕ deletes its call', async () => {
  const scrolling = await launchBrowser({ showScrollbars: true });
  try {
    const first = ROADMAP_START + 10 * 86_400_000;
    const calls = Array.from({ length: 30 }, (_, n) => ({
      ...ROADMAP_CALL,
      id: String(first - n * 86_400_000),
      startedAt: first - n * 86_400_000,
      endedAt: first - n * 86_400_000 + 60_000,
      title: `Call number ${30 - n}`,
    }));
    const page = await openApp(scrolling, site, { storage: { 'Quillory.groqKey': GROQ_TEST_KEY }, records: savedCallRecords(calls) });
    await page.getByTitle('Session history & memory').click();
    const list = page.locator('.history-list', { has: page.locator('.history-row') });
    await list.hover();
    await page.mouse.wheel(0, 400);
    await waitFor(async () => (await list.evaluate((element) => element.scrollTop)) >= 300, 'the list to scroll');

    for (const [share, left] of [[0.5, 29], [0.85, 28]] as const) {
      const place = await list.evaluate((scroller, share) => {
        const element = scroller as HTMLElement;
        const view = element.getBoundingClientRect();
        const clientRight = view.left + element.clientLeft + element.clientWidth;
        const rows = [...element.querySelectorAll<HTMLElement>('.history-row')];
        const row = rows.find((candidate) => {
          const box = candidate.getBoundingClientRect();
          return box.top >= view.top && box.bottom <= view.bottom;
        })!;
        const cross = row.querySelector('button[title="Delete this call"]')!.getBoundingClientRect();
        return {
          title: row.querySelector('.history-title')!.textContent,
          x: cross.left + cross.width * share,
          y: cross.top + cross.height / 2,
          crossRight: cross.right,
          clientRight,
          scrollbarRoom: element.offsetWidth - element.clientLeft * 2 - element.clientWidth,
        };
      }, share);
      assert.ok(place.scrollbarRoom > 0, 'the scrollbar has room of its own beside the rows');
      assert.ok(place.crossRight <= place.clientRight, `the ✕ ends (${place.crossRight}) before the scrollbar begins (${place.clientRight})`);
      await page.mouse.click(place.x, place.y);
      await page.getByText(`Session history (${left})`).waitFor();
      const titles = await list.locator('.history-title').allInnerTexts();
      assert.ok(!titles.includes(place.title!), `${place.title} is gone from the list`);
    }
    await page.close();
  } finally {
    await scrolling.close();
  }
});
