// The history at 0, 200, 1,000 and 3,000 saved one-hour calls, in Debian's Chromium, each figure
// against the empty history measured the same way in the same run: the calls are saved through the
// page's own store (a bench page on the app's origin), then a new browser starts the built app on
// that profile and the page is timed from its navigation. Last, the first start after an upgrade:
// calls stored as the release before the search index kept them (records and the one list), and
// the app's first build of the index timed until the search answers, once with the index work in
// the page's worker (as the app runs it) and once in the page (a page without workers, its peer).
// After each history is measured, the merge after one more save is timed with the page-thread
// stalls during it, with the index work in the page and in its worker.
//
//   node --import tsx bench/history.bench.ts          # HISTORY_BENCH_COUNTS=0,200 for fewer
//   HISTORY_BENCH_UPGRADE=0 node --import tsx bench/history.bench.ts   # no upgrade (default 1000 calls)

import type { BrowserContext, Page, Worker } from 'playwright-core';
import { startModulePages } from '../e2e/harness/modulePages';
import { launchOnProfile, newProfile, removeProfile } from '../e2e/harness/restartableBrowser';
import { openTestSite } from '../e2e/harness/testPages';
import { largestPageFigureMiB } from './pageProcesses';

const COUNTS = (process.env.HISTORY_BENCH_COUNTS ?? '0,200,1000,3000').split(',').map(Number);
const QUERY = 'what did they say about pricing?';
const UPGRADE_COUNT = Number(process.env.HISTORY_BENCH_UPGRADE ?? '1000');
const SEED_BATCH = 50;
/** The save whose merge is every other merge's peer: into a history of ten calls. */
const MERGE_PEER_CALLS = 10;

interface Figures {
  count: number;
  /** The first start after an upgrade, the calls stored as the earlier release did. */
  upgrade: boolean;
  shownMs: number;
  listMs: number;
  searchMs: number;
  secondSearchMs: number;
  firstSearchSinceOpenMs: number;
  memoryMiB: number;
  saveMs: number;
  transactionMs: number;
  seedStallMs: number;
  mergeMs: number;
  stallsOver50Ms: number;
  stallsOver100: number;
  longestStallMs: number;
  recordReads: number;
  /** Where the upgrade's first build ran: the page's worker, or the page (no Worker). */
  inPage: boolean;
  /** The merge after one more save, with the index work in the page and in its worker. */
  mergeStalls: { page: MergeStalls; worker: MergeStalls } | null;
}

interface MergeStalls {
  mergeMs: number;
  longestStallMs: number;
  stallsOver100: number;
}

// Counts into \`self.__bench.recordReads\` every saved call's record read, in the page or in its worker.
const COUNT_RECORD_READS = `
  self.__bench ??= { recordReads: 0 };
  self.__bench.recordReads = 0;
  const countRead = (store, value) => {
    if (store.name === 'records' && typeof value === 'string' && value.startsWith('{"id":')) self.__bench.recordReads += 1;
  };
  for (const name of ['get', 'getAll']) {
    const read = IDBObjectStore.prototype[name];
    IDBObjectStore.prototype[name] = function (...args) {
      const request = read.apply(this, args);
      request.addEventListener('success', () => [].concat(request.result).forEach((value) => countRead(this, value)));
      return request;
    };
  }
`;

// Past onboarding; recorded from the first script on: when the main page shows, and every page-thread stall.
const WATCH_PAGE = `
  localStorage.setItem('quillory.onboarded', '1');
  window.__bench = { stalls: [], shownAt: null, recordReads: 0 };
  ${COUNT_RECORD_READS}
  new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__bench.stalls.push([e.startTime, e.duration]); })
    .observe({ type: 'longtask', buffered: true });
  new MutationObserver((_, observer) => {
    if (document.querySelector('.app')) { window.__bench.shownAt = performance.now(); observer.disconnect(); }
  }).observe(document, { childList: true, subtree: true });
`;

/** Proportional memory of the largest page process of the profile's browser (the app's page), MiB. */
const pageMemoryMiB = (profile: string) => largestPageFigureMiB(profile, 'smaps_rollup', /^Pss:\s+(\d+)/m);

interface Saves {
  saveMs: number[];
  transactionMs: number[];
  longestStallMs: number;
  /** [calls saved, ms] of the merges timed alone. */
  mergeMs: Array<[number, number]>;
}

const NO_SAVES: Saves = { saveMs: [], transactionMs: [], longestStallMs: 0, mergeMs: [] };

async function seedPage(context: BrowserContext, appOrigin: string, modulesOrigin: string): Promise<Page> {
  const page = await context.newPage();
  // The bench page and its modules come from the dev server, on the app's origin, so they write
  // the very database the app opens.
  await page.route(`${appOrigin}/**`, async (route) => {
    const url = new URL(route.request().url());
    route.fulfill({ response: await route.fetch({ url: `${modulesOrigin}${url.pathname}${url.search}` }) });
  });
  await page.goto(`${appOrigin}/bench/pages/historySeed.html`);
  await page.waitForFunction(() => 'historySeed' in window, undefined, { timeout: 120_000 });
  return page;
}

async function seed(context: BrowserContext, appOrigin: string, modulesOrigin: string, from: number, to: number): Promise<Saves> {
  const page = await seedPage(context, appOrigin, modulesOrigin);
  const saves: Saves = { saveMs: [], transactionMs: [], longestStallMs: 0, mergeMs: [] };
  for (let first = from; first < to; first += SEED_BATCH) {
    const batch = (await page.evaluate(`window.historySeed.save(${first}, ${Math.min(SEED_BATCH, to - first)})`)) as Saves;
    saves.saveMs.push(...batch.saveMs);
    saves.transactionMs.push(...batch.transactionMs);
    saves.longestStallMs = batch.longestStallMs;
    saves.mergeMs.push(...batch.mergeMs);
  }
  await page.close();
  return saves;
}

/** Stores the calls as the release before the search index did, which the app then upgrades. */
async function seedEarlierRelease(context: BrowserContext, appOrigin: string, modulesOrigin: string, count: number): Promise<void> {
  const page = await seedPage(context, appOrigin, modulesOrigin);
  for (let first = 0; first < count; first += SEED_BATCH) await page.evaluate(`window.historySeed.stored(${first}, ${Math.min(SEED_BATCH, count - first)})`);
  await page.close();
}

type SaveFigures = Pick<Figures, 'saveMs' | 'transactionMs' | 'seedStallMs' | 'mergeMs'>;

/** Times the merge after one more save with the index work in the page and in its worker (two more calls). */
async function mergeStalls(context: BrowserContext, appOrigin: string, modulesOrigin: string, index: number): Promise<Figures['mergeStalls']> {
  const page = await seedPage(context, appOrigin, modulesOrigin);
  const stalls = (await page.evaluate(`window.historySeed.mergeStalls(${index})`)) as Figures['mergeStalls'];
  await page.close();
  return stalls;
}

async function measure(page: Page, profile: string, appOrigin: string, count: number, saves: SaveFigures, upgrade = false, inPage = false): Promise<Figures> {
  // A page without workers keeps the index work on its own thread.
  if (inPage) await page.addInitScript('delete window.Worker;');
  await page.addInitScript(WATCH_PAGE);
  // The search index's worker reads the records of its first build: counted there from its start,
  // which comes long before the build is asked of it.
  const workers: Worker[] = [];
  page.on('worker', (worker) => {
    workers.push(worker);
    void worker.evaluate(COUNT_RECORD_READS).catch(() => undefined);
  });
  await page.setViewportSize({ width: 1120, height: 740 });
  await page.goto(`${appOrigin}/index.html`);
  await page.waitForSelector('.app', { timeout: 300_000 });
  const shownMs = (await page.evaluate('window.__bench.shownAt')) as number;
  const listMs = (await page.evaluate(`new Promise((resolve) => {
    const start = performance.now();
    document.querySelector('[title="Session history & memory"]').click();
    const drawn = () => document.querySelector('.history-row, .history .hint') ? resolve(performance.now() - start) : requestAnimationFrame(drawn);
    requestAnimationFrame(drawn);
  })`)) as number;
  const field = page.getByPlaceholder('e.g. "what did they say about pricing?"');
  await field.fill(QUERY);
  // Asked until answered with hits (or, for no calls, with nothing): the first answer after the index is whole.
  const ask = `new Promise((resolve) => {
    const start = performance.now();
    document.querySelector('.history .row .btn').click();
    const answered = () => {
      if (document.querySelector('.mem-notice')) return resolve(null);
      if (document.querySelector('.mem-hit') || ${count} === 0) return resolve([performance.now() - start, performance.now()]);
      setTimeout(answered, 1);
    };
    setTimeout(answered, 1);
  })`;
  let answer: [number, number] | null = null;
  while (!(answer = (await page.evaluate(ask)) as [number, number] | null)) await page.waitForTimeout(200);
  // The same search again once the answer is emptied: what every later search costs. A search asked
  // while the index was incomplete may answer after the one that found it: emptied again then.
  const emptied = async () => {
    await field.fill('');
    await page.evaluate(`document.querySelector('.history .row .btn').click()`);
    // Searches asked while the index was incomplete may still be answering: tried again then.
    await page.waitForFunction(() => !document.querySelector('.mem-hit')).catch(() => undefined);
    await page.waitForTimeout(1_000);
    return page.evaluate(() => !document.querySelector('.mem-hit'));
  };
  for (let tries = 1; !(await emptied()); tries += 1) if (tries === 10) throw new Error('the answer was not emptied');
  await field.fill(QUERY);
  const second = (await page.evaluate(ask)) as [number, number];
  const stallEntries = (await page.evaluate('window.__bench.stalls')) as Array<[number, number]>;
  const stalls = stallEntries.map(([, ms]) => ms);
  const over = stalls.filter((ms) => ms > 50);
  return {
    count,
    upgrade,
    inPage,
    mergeStalls: null,
    recordReads:
      ((await page.evaluate('window.__bench.recordReads')) as number) +
      (await Promise.all(workers.map((worker) => worker.evaluate('self.__bench?.recordReads ?? 0').catch(() => 0) as Promise<number>))).reduce((sum, n) => sum + n, 0),
    stallsOver100: stallEntries.filter(([at, ms]) => at >= shownMs && ms > 100).length,
    shownMs,
    listMs,
    searchMs: answer[0],
    secondSearchMs: second[0],
    firstSearchSinceOpenMs: answer[1],
    memoryMiB: await pageMemoryMiB(profile),
    ...saves,
    stallsOver50Ms: over.reduce((sum, ms) => sum + ms, 0),
    longestStallMs: Math.max(0, ...stalls),
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

const site = await openTestSite();
const modules = await startModulePages();
const profiles: string[] = [];
const results: Figures[] = [];
try {
  let profile = '';
  let seeded = 0;
  let lastSaves: Saves = NO_SAVES;
  // An empty history's save figures: the saves into a history of one to five calls.
  let firstSaves: Saves | null = null;
  for (const count of COUNTS) {
    if (count === 0 || seeded > count || profile === '') {
      profile = await newProfile();
      profiles.push(profile);
      seeded = 0;
    }
    if (count > seeded) {
      const context = await launchOnProfile(profile);
      lastSaves = await seed(context, site.origin, modules.origin, seeded, count);
      seeded = count;
      await context.close();
    }
    if (!firstSaves && lastSaves.saveMs.length > 5) firstSaves = { ...lastSaves, saveMs: lastSaves.saveMs.slice(1, 6), transactionMs: lastSaves.transactionMs.slice(1, 6) };
    const context = await launchOnProfile(profile);
    // The save into a history of this size: the median of the last few seeded (the empty one's is filled in below).
    const saves = {
      saveMs: median(lastSaves.saveMs.slice(-5)),
      transactionMs: median(lastSaves.transactionMs.slice(-5)),
      seedStallMs: lastSaves.longestStallMs,
      mergeMs: median(lastSaves.mergeMs.filter(([calls]) => calls <= count).slice(-3).map(([, ms]) => ms)),
    };
    const page = await context.newPage();
    const figures = await measure(page, profile, site.origin, count, saves);
    if (count > 0) {
      figures.mergeStalls = await mergeStalls(context, site.origin, modules.origin, count);
      // The two calls it saved are seeded again, under the same ids, by the next history's seeding.
    }
    results.push(figures);
    await context.close();
    console.error(`measured ${count} calls`);
  }
  for (const figures of results) {
    if (figures.count !== 0 || !firstSaves) continue;
    const peerMerge = firstSaves.mergeMs.find(([calls]) => calls === MERGE_PEER_CALLS)?.[1] ?? 0;
    Object.assign(figures, { saveMs: median(firstSaves.saveMs), transactionMs: median(firstSaves.transactionMs), seedStallMs: firstSaves.longestStallMs, mergeMs: peerMerge });
  }
  for (const inPage of UPGRADE_COUNT > 0 ? [false, true] : []) {
    profile = await newProfile();
    profiles.push(profile);
    const seeding = await launchOnProfile(profile);
    await seedEarlierRelease(seeding, site.origin, modules.origin, UPGRADE_COUNT);
    await seeding.close();
    const context = await launchOnProfile(profile);
    results.push(await measure(await context.newPage(), profile, site.origin, UPGRADE_COUNT, { saveMs: 0, transactionMs: 0, seedStallMs: 0, mergeMs: 0 }, true, inPage));
    await context.close();
    console.error(`measured the upgrade of ${UPGRADE_COUNT} calls, the index work ${inPage ? 'in the page' : 'in a worker'}`);
  }
} finally {
  await modules.close();
  await site.close();
  for (const profile of profiles) await removeProfile(profile);
}

const peer = results.find((figures) => figures.count === 0) ?? results[0]!;
const saved = (cell: (f: Figures) => string) => (f: Figures) => (f.upgrade ? '—' : cell(f));
const ratio = (value: number, base: number) => (base > 0 ? `${(value / base).toFixed(2)}×` : '—');
const rows: Array<[string, (f: Figures) => string]> = [
  ['main page shown, ms after navigation', (f) => `${f.shownMs.toFixed(0)} (${ratio(f.shownMs, peer.shownMs)})`],
  ['history list drawn after its button, ms', (f) => `${f.listMs.toFixed(0)} (${ratio(f.listMs, peer.listMs)})`],
  ['memory search answered after it is asked, ms', (f) => (f.count === 0 ? '—' : f.searchMs.toFixed(0))],
  ['the same search again, answered after it is asked, ms', (f) => (f.count === 0 ? '—' : f.secondSearchMs.toFixed(0))],
  ['first search answered, s after the page opened', (f) => (f.count === 0 ? '—' : (f.firstSearchSinceOpenMs / 1000).toFixed(2))],
  ['page process memory (PSS of its renderer), MiB', (f) => `${f.memoryMiB.toFixed(0)} (${f.memoryMiB - peer.memoryMiB >= 0 ? '+' : ''}${(f.memoryMiB - peer.memoryMiB).toFixed(0)})`],
  ['one save (tokenizing and transaction), ms', saved((f) => `${f.saveMs.toFixed(0)} (${ratio(f.saveMs, peer.saveMs)})`)],
  ["one save's transaction, ms", saved((f) => `${f.transactionMs.toFixed(0)} (${ratio(f.transactionMs, peer.transactionMs)})`)],
  [`background merge after a save, ms (the empty history's: at ${MERGE_PEER_CALLS} calls)`, saved((f) => `${f.mergeMs.toFixed(0)} (${ratio(f.mergeMs, peer.mergeMs)})`)],
  ['longest page-thread stall during the last 50 saves, ms', saved((f) => f.seedStallMs.toFixed(0))],
  ['page-thread stalls over 50 ms, total ms (longest)', (f) => `${f.stallsOver50Ms.toFixed(0)} (${f.longestStallMs.toFixed(0)})`],
  ['page-thread stalls over 100 ms once the main page is shown', (f) => String(f.stallsOver100)],
  ['records read per saved call, navigation to answer', (f) => (f.count === 0 ? '—' : (f.recordReads / f.count).toFixed(2))],
  ...(['page', 'worker'] as const).map((where): [string, (f: Figures) => string] => [
    `merge after one more save, index work in the ${where === 'page' ? 'page' : "page's worker"}: ms, page-thread stalls over 100 ms (longest)`,
    (f) => {
      const merge = f.mergeStalls?.[where];
      return merge ? `${merge.mergeMs.toFixed(0)}, ${merge.stallsOver100} (${merge.longestStallMs.toFixed(0)})` : '—';
    },
  ]),
];
const column = (f: Figures) =>
  `${f.count.toLocaleString('en-US')}${f.upgrade ? `, first start after upgrade, index work in the ${f.inPage ? 'page' : "page's worker"}` : ''}`;
console.log(`| Chromium, saved one-hour calls | ${results.map(column).join(' | ')} |`);
console.log(`|---|${results.map(() => '---').join('|')}|`);
for (const [label, cell] of rows) console.log(`| ${label} | ${results.map(cell).join(' | ')} |`);
