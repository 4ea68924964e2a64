// The cross-meeting memory: the transcripts of every saved call, chunked and ranked against a query.
//
//   searchMemory(localStorage, 'what did they say about pricing?', 6)   // best chunks first
//
// No index is kept: each search reads every saved call again, so a call saved or deleted a moment
// ago is already (or no longer) found.

import type { ScoredChunk, SessionMeta, TextChunk } from '../types';
import { rankChunks } from '../retrieval/bm25';
import { CALL_CHUNK_LENGTH, chunkText } from '../retrieval/chunkText';
import { sessionTexts } from './sessionStore';

export const MEMORY_RESULT_COUNT = 5;

/** "Memory: <title> (<local date>)", what a result names as its source. */
export function memorySource(meta: SessionMeta): string {
  return `Memory: ${meta.title} (${new Date(meta.startedAt).toLocaleDateString()})`;
}

/** The chunks of every saved call, calls in index order (latest save first). */
export function memoryChunks(storage: Storage): TextChunk[] {
  return sessionTexts(storage).flatMap(({ meta, text }) => chunkText(memorySource(meta), text, CALL_CHUNK_LENGTH));
}

export function searchMemory(storage: Storage, query: string, count = MEMORY_RESULT_COUNT): ScoredChunk[] {
  return rankChunks(query, memoryChunks(storage), count);
}
