// Saves one-hour calls through the page's own store into the origin's record store, for the history
// benchmark, timing each save, its transaction alone, and the page-thread stalls while they run.
// One store for the page, as the app keeps; each batch returns once the search index is merged.
//
//   await window.historySeed.save(firstIndex, count)   // → { saveMs: [...], transactionMs: [...], longestStallMs }

import { openCallStore, saveSession, type CallStore } from '../../src/history/callStore';
import { mergeSoon } from '../../src/history/memoryMerge';
import { openRecordStore, type RecordStore } from '../../src/lib/recordStore';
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

async function save(first: number, count: number): Promise<{ saveMs: number[]; transactionMs: number[]; longestStallMs: number }> {
  const calls = await (opened ??= openCallStore(timedRecords((ms) => transactionMs.push(ms))));
  transactionMs = [];
  const saveMs: number[] = [];
  let longestStallMs = 0;
  const stalls = new PerformanceObserver((list) => {
    for (const stall of list.getEntries()) longestStallMs = Math.max(longestStallMs, stall.duration);
  });
  stalls.observe({ type: 'longtask' });
  for (let n = first; n < first + count; n += 1) {
    // Built before the clock starts: the call exists when a save is asked for.
    const call = oneHourCall(FIRST_START + n * 3_600_000, n + 1);
    const start = performance.now();
    await saveSession(calls, call);
    saveMs.push(performance.now() - start);
  }
  stalls.disconnect();
  const batch = transactionMs;
  await mergeSoon(calls, { deleted: false });
  return { saveMs, transactionMs: batch, longestStallMs };
}

Object.assign(window, { historySeed: { save } });
