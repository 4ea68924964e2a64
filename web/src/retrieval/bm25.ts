// Okapi BM25 ranking of text chunks against a query, over the shared tokenizer.
//
//   rankChunks('what does enterprise cost', chunks, 3)  // best three, highest score first
//
// Nothing is cached between searches: the index is built afresh from the chunks on every call,
// so a document added a moment ago is found by the next search.
//
// The index is a posting list per term (the chunks holding it and how often, in chunk order) with
// each term's idf and each chunk's length norm worked out once, all in typed arrays. A query then
// visits only the postings of its own terms, not every chunk, and adds into one score array that
// the index keeps and clears after use, so a query allocates nothing per chunk.

import type { ScoredChunk, TextChunk } from '../types';
import { forEachToken, tokenize } from './tokenize';

export const BM25_K1 = 1.5;
export const BM25_B = 0.75;
export const DEFAULT_RESULT_COUNT = 4;

export interface Bm25Index {
  chunks: readonly TextChunk[];
  termIds: Map<string, number>;
  /** Postings of term t are the entries postingStart[t] up to postingStart[t + 1]. */
  postingStart: Int32Array;
  postingChunk: Int32Array;
  postingCount: Int32Array;
  idf: Float64Array;
  /** k1 × (1 − b + b × length / average length) of each chunk. */
  lengthNorm: Float64Array;
  /** Scratch of a query: every entry is 0 between queries. */
  scores: Float64Array;
  touched: Int32Array;
}

/** An int array that doubles when full: postings are counted before their number is known. */
class IntList {
  values = new Int32Array(1024);
  length = 0;

  push(value: number): void {
    if (this.length === this.values.length) {
      const larger = new Int32Array(this.values.length * 2);
      larger.set(this.values);
      this.values = larger;
    }
    this.values[this.length++] = value;
  }
}

export function buildBm25Index(chunks: readonly TextChunk[]): Bm25Index {
  const termIds = new Map<string, number>();
  const documentFrequency: number[] = [];
  // Per term, the last chunk that held it and how often it held it there.
  const lastChunk: number[] = [];
  const countInChunk: number[] = [];
  // Every (term, count) of every chunk, chunks in order; pairEnd[c] ends chunk c's pairs.
  const pairTerm = new IntList();
  const pairCount = new IntList();
  const pairEnd = new Int32Array(chunks.length);
  const lengths = new Int32Array(chunks.length);
  let totalTokens = 0;

  let chunkIndex = 0;
  let firstPair = 0;
  const count = (token: string) => {
    let term = termIds.get(token);
    if (term === undefined) {
      term = documentFrequency.length;
      termIds.set(token, term);
      documentFrequency.push(0);
      lastChunk.push(-1);
      countInChunk.push(0);
    }
    lengths[chunkIndex]! += 1;
    if (lastChunk[term] === chunkIndex) {
      countInChunk[term]! += 1;
      return;
    }
    lastChunk[term] = chunkIndex;
    countInChunk[term] = 1;
    documentFrequency[term]! += 1;
    pairTerm.push(term);
  };
  for (; chunkIndex < chunks.length; chunkIndex += 1) {
    forEachToken(chunks[chunkIndex]!.text, count);
    totalTokens += lengths[chunkIndex]!;
    for (let pair = firstPair; pair < pairTerm.length; pair += 1) pairCount.push(countInChunk[pairTerm.values[pair]!]!);
    firstPair = pairTerm.length;
    pairEnd[chunkIndex] = firstPair;
  }

  const termCount = documentFrequency.length;
  const postingStart = new Int32Array(termCount + 1);
  for (let term = 0; term < termCount; term += 1) postingStart[term + 1] = postingStart[term]! + documentFrequency[term]!;
  const fill = postingStart.slice(0, termCount);
  const postingChunk = new Int32Array(pairTerm.length);
  const postingCount = new Int32Array(pairTerm.length);
  let pair = 0;
  for (let chunk = 0; chunk < chunks.length; chunk += 1) {
    for (; pair < pairEnd[chunk]!; pair += 1) {
      const slot = fill[pairTerm.values[pair]!]!++;
      postingChunk[slot] = chunk;
      postingCount[slot] = pairCount.values[pair]!;
    }
  }

  const total = chunks.length;
  const idf = new Float64Array(termCount);
  for (let term = 0; term < termCount; term += 1) {
    const df = documentFrequency[term]!;
    idf[term] = Math.log(1 + (total - df + 0.5) / (df + 0.5));
  }
  // No chunks, or chunks without a single token: the average falls back to 1.
  const averageLength = totalTokens / total || 1;
  const lengthNorm = new Float64Array(total);
  for (let chunk = 0; chunk < total; chunk += 1) {
    // An empty chunk still divides by a length, so it counts as one token long.
    const length = lengths[chunk]! || 1;
    lengthNorm[chunk] = BM25_K1 * (1 - BM25_B + (BM25_B * length) / averageLength);
  }

  return {
    chunks,
    termIds,
    postingStart,
    postingChunk,
    postingCount,
    idf,
    lengthNorm,
    scores: new Float64Array(total),
    touched: new Int32Array(total),
  };
}

export function queryBm25Index(index: Bm25Index, query: string, count = DEFAULT_RESULT_COUNT): ScoredChunk[] {
  if (index.chunks.length === 0 || count <= 0) return [];
  const { scores, touched, postingStart, postingChunk, postingCount, lengthNorm } = index;
  let touchedCount = 0;
  // Each query token counts, repeats included: a word asked twice weighs twice. Every chunk adds
  // its terms in query order, so its sum is the same number as a chunk-by-chunk scoring gives.
  for (const token of tokenize(query)) {
    const term = index.termIds.get(token);
    if (term === undefined) continue;
    const idf = index.idf[term]!;
    for (let posting = postingStart[term]!; posting < postingStart[term + 1]!; posting += 1) {
      const chunk = postingChunk[posting]!;
      const tf = postingCount[posting]!;
      // Every term adds more than 0 (idf and tf are positive), so 0 means not touched yet.
      if (scores[chunk] === 0) touched[touchedCount++] = chunk;
      scores[chunk]! += (idf * tf * (BM25_K1 + 1)) / (tf + lengthNorm[chunk]!);
    }
  }

  const best: number[] = [];
  for (let position = 0; position < touchedCount; position += 1) keepBest(best, touched[position]!, scores, count);
  const ranked = best.map((chunk) => ({ chunk: index.chunks[chunk]!, score: scores[chunk]! }));
  for (let position = 0; position < touchedCount; position += 1) scores[touched[position]!] = 0;
  return ranked;
}

/** Whether chunk `a` ranks before chunk `b`: a higher score, or an equal one earlier in chunk order. */
function ranksBefore(scores: Float64Array, a: number, b: number): boolean {
  return scores[a]! > scores[b]! || (scores[a] === scores[b] && a < b);
}

/**
 * Inserts a chunk into a list of at most `count` chunks, highest score first. Equal scores go in
 * chunk order (newer documents first), as a stable sort of every score would put them.
 */
function keepBest(best: number[], chunk: number, scores: Float64Array, count: number): void {
  if (best.length === count && !ranksBefore(scores, chunk, best[count - 1]!)) return;
  let position = best.length;
  while (position > 0 && ranksBefore(scores, chunk, best[position - 1]!)) position -= 1;
  best.splice(position, 0, chunk);
  if (best.length > count) best.pop();
}

/** At most `count` chunks that share a token with the query, best first. */
export function rankChunks(query: string, chunks: readonly TextChunk[], count = DEFAULT_RESULT_COUNT): ScoredChunk[] {
  if (chunks.length === 0) return [];
  return queryBm25Index(buildBm25Index(chunks), query, count);
}
