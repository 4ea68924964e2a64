// The cross-meeting memory: the transcripts of every saved call, chunked and ranked against a query.
//
//   await searchMemory(calls, 'what did they say about pricing?', 6)   // best chunks first
//
// The search reads the store's standing index, which every save and delete keeps in step, so a
// call saved or deleted a moment ago is already (or no longer) found.

import type { ScoredChunk, TextChunk } from '../types';
import { callChunks } from './memoryIndex';
import { sessionTexts, type CallStore } from './callStore';

export { memorySource } from './memoryIndex';
export const MEMORY_RESULT_COUNT = 5;

/** The chunks of every saved call read afresh from the records, calls in index order (latest save first). */
export async function memoryChunks(calls: CallStore): Promise<TextChunk[]> {
  return (await sessionTexts(calls)).flatMap(({ meta, text }) => callChunks(meta, text));
}

/** Waits for changes in flight and for the first indexing, then ranks on the page thread at once. */
export async function searchMemory(calls: CallStore, query: string, count = MEMORY_RESULT_COUNT): Promise<ScoredChunk[]> {
  await calls.memoryReady;
  await calls.queue;
  return calls.memory.search(
    calls.index.map((row) => row.id),
    query,
    count,
  );
}
