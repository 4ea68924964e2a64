// Benchmark of the saved-call history at 10, 50 and 200 one-hour calls, as ratios against peers
// measured in the same run:
// - a memory search through the standing index, against a plain scan of the same records (parse
//   every record, chunk it and rank all chunks afresh, as a search did before the index);
// - one save into a history of 200 calls, against the first save into an empty one.
//
//   node --import tsx bench/memory.bench.ts

import 'fake-indexeddb/auto';
import { performance } from 'node:perf_hooks';
import { callChunks } from '../src/history/memoryIndex';
import { searchMemory } from '../src/history/memorySearch';
import { openCallStore, parseCall, saveSession, type CallStore } from '../src/history/callStore';
import { openRecordStore } from '../src/lib/recordStore';
import { transcriptText } from '../src/meeting/entries';
import { rankChunks } from '../src/retrieval/bm25';
import type { SavedCall } from '../src/types';
import { oneHourCall } from '../testing/hourCalls';
import { CALL_KEY_PREFIX } from '../src/lib/storageKeys';

const CALL_COUNTS = [10, 50, 200];
const QUERIES = [
  'what did they say about pricing?',
  'renewal contract signature',
  'security audit compliance region',
  'when is the launch deadline',
  'who owns the migration blocker',
  'discount for annual seats',
];
const RESULTS = 6;
const FIRST_START = Date.UTC(2025, 0, 6, 9);

/** The median of several timed runs, in milliseconds. */
async function median(rounds: number, run: () => unknown): Promise<number> {
  const times: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)]!;
}

/** What a search cost before the standing index: every record parsed, chunked and ranked. */
function plainScan(store: CallStore, texts: ReadonlyMap<string, string>, query: string) {
  const chunks = store.index.flatMap((meta) => {
    const call = parseCall(texts.get(CALL_KEY_PREFIX + meta.id) ?? null);
    const text = call ? transcriptText(call.entries) : '';
    return callChunks(meta, text);
  });
  return rankChunks(query, chunks, RESULTS);
}

const calls: SavedCall[] = Array.from({ length: Math.max(...CALL_COUNTS) }, (_, n) => oneHourCall(FIRST_START + n * 86_400_000, n + 1));
// A few saves into a store of their own first, so the first measured save is not the engine warming up.
const warmUp = await openCallStore(openRecordStore('memory-bench-warm-up'));
for (let n = 0; n < 3; n += 1) await saveSession(warmUp, oneHourCall(FIRST_START - (n + 1) * 86_400_000, 1000 + n));
const store = await openCallStore(openRecordStore('memory-bench'));
const texts = new Map<string, string>();
let saved = 0;
let firstSaveMs = 0;
let lastSaveMs = 0;

for (const count of CALL_COUNTS) {
  while (saved < count) {
    const call = calls[saved]!;
    const start = performance.now();
    await saveSession(store, call);
    const took = performance.now() - start;
    if (saved === 0) firstSaveMs = took;
    if (saved === CALL_COUNTS.at(-1)! - 1) lastSaveMs = took;
    texts.set(CALL_KEY_PREFIX + call.id, JSON.stringify(call));
    saved += 1;
  }
  await store.memoryReady;
  for (const query of QUERIES) {
    const indexed = JSON.stringify(await searchMemory(store, query, RESULTS));
    if (indexed !== JSON.stringify(plainScan(store, texts, query))) throw new Error(`the index ranks "${query}" unlike a plain scan`);
  }
  const order = store.index.map((row) => row.id);
  const searchMs = await median(15, () => QUERIES.forEach((query) => store.memory.search(order, query, RESULTS)));
  const scanMs = await median(3, () => QUERIES.forEach((query) => plainScan(store, texts, query)));
  const perSearch = (ms: number) => (ms / QUERIES.length).toFixed(2);
  console.log(
    `memory search, ${count} one-hour calls: ${perSearch(searchMs)} ms per search on the page thread, ` +
      `plain scan ${perSearch(scanMs)} ms; ratio ${(searchMs / scanMs).toFixed(4)} (below 1: the index is faster)`,
  );
}
console.log(
  `one save at ${CALL_COUNTS.at(-1)} calls: ${lastSaveMs.toFixed(1)} ms, first save ${firstSaveMs.toFixed(1)} ms; ` +
    `ratio ${(lastSaveMs / firstSaveMs).toFixed(2)}`,
);
