// Okapi BM25 ranking of text chunks against a query, over the shared tokenizer.
//
//   rankChunks('what does enterprise cost', chunks, 3)  // best three, highest score first
//
// Nothing is cached between searches: the index is built afresh from the chunks on every call,
// so a document added a moment ago is found by the next search.

import type { ScoredChunk, TextChunk } from '../types';
import { tokenize } from './tokenize';

export const BM25_K1 = 1.5;
export const BM25_B = 0.75;
export const DEFAULT_RESULT_COUNT = 4;

interface IndexedChunk {
  chunk: TextChunk;
  termCounts: Map<string, number>;
  length: number;
}

export interface Bm25Index {
  chunks: IndexedChunk[];
  documentFrequency: Map<string, number>;
  averageLength: number;
}

export function buildBm25Index(chunks: readonly TextChunk[]): Bm25Index {
  const documentFrequency = new Map<string, number>();
  let totalTokens = 0;
  const indexed = chunks.map((chunk) => {
    const tokens = tokenize(chunk.text);
    totalTokens += tokens.length;
    const termCounts = new Map<string, number>();
    for (const token of tokens) termCounts.set(token, (termCounts.get(token) ?? 0) + 1);
    for (const term of termCounts.keys()) {
      documentFrequency.set(term, (documentFrequency.get(term) ?? 0) + 1);
    }
    // An empty chunk still divides by a length, so it counts as one token long.
    return { chunk, termCounts, length: tokens.length || 1 };
  });
  // No chunks, or chunks without a single token: the average falls back to 1.
  const averageLength = totalTokens / chunks.length || 1;
  return { chunks: indexed, documentFrequency, averageLength };
}

export function queryBm25Index(index: Bm25Index, query: string, count = DEFAULT_RESULT_COUNT): ScoredChunk[] {
  const queryTokens = tokenize(query);
  if (queryTokens.length === 0 || index.chunks.length === 0 || count <= 0) return [];

  const total = index.chunks.length;
  const idf = new Map<string, number>();
  for (const term of queryTokens) {
    const df = index.documentFrequency.get(term) ?? 0;
    idf.set(term, Math.log(1 + (total - df + 0.5) / (df + 0.5)));
  }

  const best: ScoredChunk[] = [];
  for (const { chunk, termCounts, length } of index.chunks) {
    const lengthNorm = BM25_K1 * (1 - BM25_B + (BM25_B * length) / index.averageLength);
    let score = 0;
    // Each query token counts, repeats included: a word asked twice weighs twice.
    for (const term of queryTokens) {
      const tf = termCounts.get(term);
      if (tf === undefined) continue;
      score += (idf.get(term)! * tf * (BM25_K1 + 1)) / (tf + lengthNorm);
    }
    if (score > 0) keepBest(best, { chunk, score }, count);
  }
  return best;
}

/**
 * Inserts into a list of at most `count` results, highest score first. A newcomer goes behind
 * every equal score, so ties keep the input order (newer documents first), as a stable sort would.
 */
function keepBest(best: ScoredChunk[], candidate: ScoredChunk, count: number): void {
  if (best.length === count && best[count - 1]!.score >= candidate.score) return;
  let position = best.length;
  while (position > 0 && best[position - 1]!.score < candidate.score) position -= 1;
  best.splice(position, 0, candidate);
  if (best.length > count) best.pop();
}

/** At most `count` chunks that share a token with the query, best first. */
export function rankChunks(query: string, chunks: readonly TextChunk[], count = DEFAULT_RESULT_COUNT): ScoredChunk[] {
  if (chunks.length === 0) return [];
  return queryBm25Index(buildBm25Index(chunks), query, count);
}
