// Saves one-hour calls through the page's own store into the origin's record store, for the history
// benchmark, timing each save, its transaction alone, the page-thread stalls while they run, and the
// background merge after the last save of a batch (and after the tenth call's). One store for the
// page, as the app keeps; each batch returns once the search index is merged. `stored` writes calls
// as the release before the search index kept them: records and the one list, nothing else.
//
//   await window.historySeed.save(firstIndex, count)   // → { saveMs: [...], transactionMs: [...], longestStallMs, mergeMs: [[calls, ms]] }
//   await window.historySeed.stored(firstIndex, count)
//   await window.historySeed.mergeStalls(index)   // → { page: { mergeMs, longestStallMs, stallsOver100 }, worker: { … } }

import { openDB } from 'idb';
import { mergeIndexSoon, openCallStore, saveSession, type CallStore } from '../../src/history/callStore';
import { mergeSoon } from '../../src/history/memoryMerge';
import { indexOffPage } from '../../src/history/memoryOffPage';
import { MEMORY_STORES, RECORDS, RECORD_DATABASE, openRecordStore, type RecordStore } from '../../src/lib/recordStore';
import { CALLS_INDEX_KEY, CALL_KEY_PREFIX } from '../../src/lib/storageKeys';
import type { CallMeta } from '../../src/types';
import { oneHourCall } from '../../testing/hourCalls';

const FIRST_START = Date.UTC(2024, 0, 1, 9);

/** The store, timing each transaction that writes a record: a save's (the index's own steps write none). */
function timedRecords(timed: (ms: number) => void): RecordStore {
  const records = openRecordStore();
  const transact = records.transact.bind(records);
  records.transact = async (stores, mode, body) => {
    const start = performance.now();
    try {
      return await transact(stores, mode, body);
    } finally {
      if (mode === 'readwrite' && stores.includes('records')) timed(performance.now() - start);
    }
  };
  return records;
}

/** Where the store's timer writes; each batch takes the figures written during it. */
let transactionMs: number[] = [];
let opened: Promise<CallStore> | null = null;

/** The merge a save schedules, timed alone: the saves before it are merged first. */
async function timedMerge(calls: CallStore, saved: () => Promise<unknown>): Promise<number> {
  await mergeSoon(calls, { deleted: false });
  await saved();
  const start = performance.now();
  await mergeSoon(calls, { deleted: false });
  return performance.now() - start;
}

async function save(first: number, count: number): Promise<{ saveMs: number[]; transactionMs: number[]; longestStallMs: number; mergeMs: Array<[number, number]> }> {
  const calls = await (opened ??= openCallStore(timedRecords((ms) => transactionMs.push(ms))));
  transactionMs = [];
  const saveMs: number[] = [];
  const mergeMs: Array<[number, number]> = [];
  let longestStallMs = 0;
  const stalls = new PerformanceObserver((list) => {
    for (const stall of list.getEntries()) longestStallMs = Math.max(longestStallMs, stall.duration);
  });
  stalls.observe({ type: 'longtask' });
  for (let n = first; n < first + count; n += 1) {
    // Built before the clock starts: the call exists when a save is asked for.
    const call = oneHourCall(FIRST_START + n * 3_600_000, n + 1);
    const start = performance.now();
    const saved = () => saveSession(calls, call).then(() => saveMs.push(performance.now() - start));
    if (n === 9 || n === first + count - 1) mergeMs.push([n + 1, await timedMerge(calls, saved)]);
    else await saved();
  }
  stalls.disconnect();
  const batch = transactionMs;
  await mergeSoon(calls, { deleted: false });
  return { saveMs, transactionMs: batch, longestStallMs, mergeMs };
}

interface MergeStalls {
  mergeMs: number;
  longestStallMs: number;
  stallsOver100: number;
}

/** The page-thread stalls that begin between `start` and `end` (performance.now()). */
function stallsBetween(stalls: Array<[number, number]>, start: number, end: number): Omit<MergeStalls, 'mergeMs'> {
  const during = stalls.filter(([at]) => at >= start && at <= end).map(([, ms]) => ms);
  return { longestStallMs: Math.max(0, ...during), stallsOver100: during.filter((ms) => ms > 100).length };
}

/**
 * Saves two more one-hour calls (`index` and the one after) and times the merge after each, with
 * the page-thread stalls that began during it: the first with the index work in the page, the
 * second with it in the page's worker (a store of its own on the same database, as the app has).
 */
async function mergeStalls(index: number): Promise<{ page: MergeStalls; worker: MergeStalls }> {
  const calls = await (opened ??= openCallStore(timedRecords((ms) => transactionMs.push(ms))));
  const offPage = await openCallStore(calls.records);
  indexOffPage(offPage);
  if (!offPage.offPage) throw new Error('the search index\'s worker did not start');
  const stalls: Array<[number, number]> = [];
  const observer = new PerformanceObserver((list) => {
    for (const stall of list.getEntries()) stalls.push([stall.startTime, stall.duration]);
  });
  observer.observe({ type: 'longtask' });
  const timed = async (where: CallStore, n: number): Promise<MergeStalls> => {
    await mergeIndexSoon(where, { deleted: false });
    await saveSession(where, oneHourCall(FIRST_START + n * 3_600_000, n + 1));
    const start = performance.now();
    await mergeIndexSoon(where, { deleted: false });
    const end = performance.now();
    // Long tasks are reported after they end: a frame later every one of the merge's is in.
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { mergeMs: end - start, ...stallsBetween(stalls, start, end) };
  };
  const page = await timed(calls, index);
  const worker = await timed(offPage, index + 1);
  observer.disconnect();
  return { page, worker };
}

/** Writes calls as the release before the search index did: in its database layout, with the list latest first. */
async function stored(first: number, count: number): Promise<void> {
  const database = await openDB(RECORD_DATABASE, 3, {
    upgrade(db) {
      for (const store of [RECORDS, ...MEMORY_STORES]) db.createObjectStore(store);
    },
  });
  const listed = JSON.parse(((await database.get(RECORDS, CALLS_INDEX_KEY)) as string | undefined) ?? '[]') as CallMeta[];
  const tx = database.transaction(RECORDS, 'readwrite');
  for (let n = first; n < first + count; n += 1) {
    const call = oneHourCall(FIRST_START + n * 3_600_000, n + 1);
    const { id, startedAt, endedAt, profileId, title } = call;
    void tx.store.put(JSON.stringify(call), CALL_KEY_PREFIX + id);
    listed.unshift({ id, startedAt, endedAt, profileId, title });
  }
  void tx.store.put(JSON.stringify(listed), CALLS_INDEX_KEY);
  await tx.done;
  database.close();
}

Object.assign(window, { historySeed: { save, stored, mergeStalls } });
