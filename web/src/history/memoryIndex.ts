// The memory search's standing index: every saved call's chunks with their term counts, added when
// a call is saved and dropped when it is deleted, so a search reads no records.
//
//   const memory = new MemoryIndex();
//   memory.add(meta, callText);
//   memory.search(index.map((row) => row.id), 'pricing', 6);   // as rankChunks over every call's chunks
//
// Scores, and the order of equal scores (calls in the given order, chunks in text order), are the
// same as ranking all chunks afresh with BM25.

import type { ScoredChunk, CallMeta, TextChunk } from '../types';
import { BM25_B, BM25_K1 } from '../retrieval/bm25';
import { CALL_CHUNK_LENGTH, chunkText } from '../retrieval/chunkText';
import { tokenize } from '../retrieval/tokenize';

interface IndexedCall {
  chunks: TextChunk[];
  /** Tokens per chunk; an empty chunk still divides by a length, so it counts as one. */
  lengths: Int32Array;
  /** Per term, pairs of chunk position and term count, flattened. */
  postings: Map<string, number[]>;
  tokenCount: number;
}

/** "Memory: <title> (<local date>)", what a result names as its source. */
export function memorySource(meta: CallMeta): string {
  return `Memory: ${meta.title} (${new Date(meta.startedAt).toLocaleDateString()})`;
}

/** A saved call's chunks, named after the call. */
export function callChunks(meta: CallMeta, text: string): TextChunk[] {
  return chunkText(memorySource(meta), text, CALL_CHUNK_LENGTH);
}

function indexCall(chunks: TextChunk[]): IndexedCall {
  const lengths = new Int32Array(chunks.length);
  const postings = new Map<string, number[]>();
  let tokenCount = 0;
  chunks.forEach((chunk, position) => {
    const tokens = tokenize(chunk.text);
    tokenCount += tokens.length;
    lengths[position] = tokens.length || 1;
    const counts = new Map<string, number>();
    for (const token of tokens) counts.set(token, (counts.get(token) ?? 0) + 1);
    for (const [term, count] of counts) {
      const list = postings.get(term);
      if (list) list.push(position, count);
      else postings.set(term, [position, count]);
    }
  });
  return { chunks, lengths, postings, tokenCount };
}

/**
 * Inserts into a list of at most `count` results, highest score first. A newcomer goes behind every
 * equal score, so ties keep the order in which chunks are offered.
 */
function keepBest(best: ScoredChunk[], candidate: ScoredChunk, count: number): void {
  if (best.length === count && best[count - 1]!.score >= candidate.score) return;
  let position = best.length;
  while (position > 0 && best[position - 1]!.score < candidate.score) position -= 1;
  best.splice(position, 0, candidate);
  if (best.length > count) best.pop();
}

export class MemoryIndex {
  private readonly calls = new Map<string, IndexedCall>();
  private readonly documentFrequency = new Map<string, number>();
  private chunkCount = 0;
  private tokenCount = 0;

  has(id: string): boolean {
    return this.calls.has(id);
  }

  /** Indexes a call's text, replacing what was indexed under its id. */
  add(meta: CallMeta, text: string): void {
    this.remove(meta.id);
    const call = indexCall(callChunks(meta, text));
    this.calls.set(meta.id, call);
    this.chunkCount += call.chunks.length;
    this.tokenCount += call.tokenCount;
    for (const [term, list] of call.postings) {
      this.documentFrequency.set(term, (this.documentFrequency.get(term) ?? 0) + list.length / 2);
    }
  }

  remove(id: string): void {
    const call = this.calls.get(id);
    if (!call) return;
    this.calls.delete(id);
    this.chunkCount -= call.chunks.length;
    this.tokenCount -= call.tokenCount;
    for (const [term, list] of call.postings) {
      const left = this.documentFrequency.get(term)! - list.length / 2;
      if (left === 0) this.documentFrequency.delete(term);
      else this.documentFrequency.set(term, left);
    }
  }

  /** At most `count` chunks sharing a token with the query, best first, calls taken in `order`. */
  search(order: readonly string[], query: string, count: number): ScoredChunk[] {
    const queryTokens = tokenize(query);
    if (queryTokens.length === 0 || this.chunkCount === 0 || count <= 0) return [];
    const averageLength = this.tokenCount / this.chunkCount || 1;
    const idf = queryTokens.map((term) => {
      const df = this.documentFrequency.get(term) ?? 0;
      return Math.log(1 + (this.chunkCount - df + 0.5) / (df + 0.5));
    });

    const best: ScoredChunk[] = [];
    for (const id of order) {
      const call = this.calls.get(id);
      if (!call || call.chunks.length === 0) continue;
      const scores = new Float64Array(call.chunks.length);
      // Query tokens in order, repeats included, so each chunk's sum adds up as a fresh ranking does.
      queryTokens.forEach((term, t) => {
        const list = call.postings.get(term);
        if (!list) return;
        for (let i = 0; i < list.length; i += 2) {
          const position = list[i]!;
          const tf = list[i + 1]!;
          const lengthNorm = BM25_K1 * (1 - BM25_B + (BM25_B * call.lengths[position]!) / averageLength);
          scores[position] = scores[position]! + (idf[t]! * tf * (BM25_K1 + 1)) / (tf + lengthNorm);
        }
      });
      scores.forEach((score, position) => {
        if (score > 0) keepBest(best, { chunk: call.chunks[position]!, score }, count);
      });
    }
    return best;
  }
}
