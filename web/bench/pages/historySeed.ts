// Saves one-hour calls through the page's own store into the origin's record store, for the history
// benchmark, timing each save and the page-thread stalls over 50 ms while they run.
//
//   await window.historySeed.save(firstIndex, count)   // → { saveMs: [...], longestStallMs }

import { openCallStore, saveSession } from '../../src/history/callStore';
import { openRecordStore } from '../../src/lib/recordStore';
import { oneHourCall } from '../../testing/hourCalls';

const FIRST_START = Date.UTC(2024, 0, 1, 9);

async function save(first: number, count: number): Promise<{ saveMs: number[]; longestStallMs: number }> {
  const calls = await openCallStore(openRecordStore());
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
  return { saveMs, longestStallMs };
}

Object.assign(window, { historySeed: { save } });
