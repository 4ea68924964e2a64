// A start that finds calls left kept (3,000 small ones, or one of 100 MB) against a start with none,
// in Debian's Chromium: the kept calls are written into the app's own database by its page, a new
// browser starts the built app on that profile, and the main window, the end of the recovery and
// the page process's peak memory are measured.
//
//   node --import tsx bench/keptStart.bench.ts          # KEPT_BENCH_CASES=none,small for fewer

import type { BrowserContext } from 'playwright-core';
import { launchOnProfile, newProfile, removeProfile } from '../e2e/harness/restartableBrowser';
import { openTestSite } from '../e2e/harness/testPages';
import { largestPageFigureMiB } from './pageProcesses';

interface Case {
  name: string;
  /** Kept calls to write, and the lines and characters per line of each. */
  calls: number;
  lines: number;
  lineChars: number;
}

const CASES: Case[] = [
  { name: 'none', calls: 0, lines: 0, lineChars: 0 },
  { name: '3,000 small', calls: 3_000, lines: 6, lineChars: 60 },
  // About 100 MB of JSON: 400,000 lines of 220 characters.
  { name: 'one of 100 MB', calls: 1, lines: 400_000, lineChars: 220 },
].filter((c) => (process.env.KEPT_BENCH_CASES ?? 'none,small,huge').split(',').includes(c.calls === 0 ? 'none' : c.calls > 1 ? 'small' : 'huge'));

const WATCH_PAGE = `
  localStorage.setItem('quillory.onboarded', '1');
  window.__bench = { shownAt: null };
  new MutationObserver((_, observer) => {
    if (document.querySelector('.app')) { window.__bench.shownAt = performance.now(); observer.disconnect(); }
  }).observe(document, { childList: true, subtree: true });
`;

// Written by the app's page into its own database, a batch of calls per transaction.
const SEED = (c: Case, first: number, count: number) => `(async () => {
  const db = await new Promise((resolve, reject) => {
    const request = indexedDB.open('Quillory');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const words = 'we talked about the price and the plan for the next quarter and who will send the offer ';
  const text = words.repeat(Math.ceil(${c.lineChars} / words.length)).slice(0, ${c.lineChars});
  const tx = db.transaction('records', 'readwrite');
  for (let n = ${first}; n < ${first + count}; n += 1) {
    const id = String(1700000000000 + n * 1000);
    const entries = [];
    // Lines differ by where they start in the words, so the vocabulary stays a call's, not one word per line.
    for (let i = 0; i < ${c.lines}; i += 1) entries.push({ id: id + '-' + i, t: Number(id) + i, speaker: i % 2 ? 'Them' : 'You', text: text.slice(i % 40) + text.slice(0, i % 40) });
    tx.objectStore('records').put(JSON.stringify({ id, startedAt: Number(id), updatedAt: Number(id) + 60000, profileId: 'sales', entries }), 'Quillory.draft.' + id);
  }
  await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); tx.onabort = () => reject(tx.error); });
  db.close();
})()`;

/** Peak resident memory of the largest page process of the profile's browser (the app's page), MiB. */
const pagePeakMiB = (profile: string) => largestPageFigureMiB(profile, 'status', /^VmHWM:\s+(\d+)/m);

async function seed(context: BrowserContext, origin: string, c: Case): Promise<void> {
  const page = await context.newPage();
  await page.addInitScript(WATCH_PAGE);
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector('.app', { timeout: 300_000 });
  const batch = c.lines > 1_000 ? 1 : 200;
  for (let first = 0; first < c.calls; first += batch) await page.evaluate(SEED(c, first, Math.min(batch, c.calls - first)));
  await page.close();
}

interface Figures {
  name: string;
  shownMs: number;
  recoveredMs: number;
  peakMiB: number;
  status: string;
}

async function measure(profile: string, origin: string, c: Case): Promise<Figures> {
  const context = await launchOnProfile(profile);
  try {
    const page = await context.newPage();
    await page.addInitScript(WATCH_PAGE);
    const started = Date.now();
    await page.goto(`${origin}/index.html`);
    await page.waitForSelector('.app', { timeout: 600_000 });
    const shownMs = (await page.evaluate('window.__bench.shownAt')) as number;
    // Recovered once the status line has its last word on the kept calls (none: at once).
    await page.waitForFunction(
      (calls) => calls === 0 || /were kept|was kept|not in the history/.test(document.querySelector('.status-text')?.textContent ?? ''),
      c.calls,
      { timeout: 1_800_000, polling: 100 },
    );
    const recoveredMs = Date.now() - started;
    const status = await page.locator('.status-text').innerText();
    return { name: c.name, shownMs, recoveredMs, peakMiB: await pagePeakMiB(profile), status };
  } finally {
    await context.close();
  }
}

const site = await openTestSite();
const results: Figures[] = [];
try {
  for (const c of CASES) {
    const profile = await newProfile();
    try {
      const seeding = await launchOnProfile(profile);
      await seed(seeding, site.origin, c);
      await seeding.close();
      results.push(await measure(profile, site.origin, c));
      console.error(`measured ${c.name}: ${results.at(-1)!.status}`);
    } finally {
      await removeProfile(profile);
    }
  }
} finally {
  await site.close();
}

const peer = results.find((f) => f.name === 'none') ?? results[0]!;
const ratio = (value: number, base: number) => (base > 0 ? `${(value / base).toFixed(2)}×` : '—');
console.log(`| Chromium, calls left kept | ${results.map((f) => f.name).join(' | ')} |`);
console.log(`|---|${results.map(() => '---').join('|')}|`);
console.log(`| main window shown, ms after navigation | ${results.map((f) => `${f.shownMs.toFixed(0)} (${ratio(f.shownMs, peer.shownMs)})`).join(' | ')} |`);
console.log(`| kept calls in the history, s after navigation | ${results.map((f) => (f.recoveredMs / 1000).toFixed(1)).join(' | ')} |`);
console.log(`| page process peak memory (VmHWM), MiB | ${results.map((f) => `${f.peakMiB.toFixed(0)} (${ratio(f.peakMiB, peer.peakMiB)})`).join(' | ')} |`);
