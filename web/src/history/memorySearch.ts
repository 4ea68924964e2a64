// The cross-meeting memory: the transcripts of every saved call, chunked and ranked against a query
// with BM25, exactly as ranking every call's chunks afresh would rank them.
//
//   const answer = await searchMemory(calls, 'what did they say about pricing?', 6);
//   answer.incomplete   // { indexed: 120, total: 1000 } while the index is still being built
//   answer.hits         // best chunks first
//
// A search reads the history list, the indexed calls' counts, the postings of the query's own terms
// and the texts of the chunks it returns, all in one transaction; no record. Ties keep the history's
// order (latest save first), then text order.

import type { CallMeta, ScoredChunk, TextChunk } from '../types';
import { BM25_B, BM25_K1 } from '../retrieval/bm25';
import { tokenize } from '../retrieval/tokenize';
import { RECORDS, type StoreTransaction } from '../lib/recordStore';
import { CALLS_INDEX_KEY } from '../lib/storageKeys';
import { parseIndex, sessionTexts, type CallStore } from './callStore';
import { startIndexing, type IndexProgress } from './memoryBuild';
import { SEARCH_SCOPE, addPostingWeights, asCallRow, callChunks, chunkTextAt, memorySource, postingCount, termPostings, type CallRow } from './memoryIndex';

export { memorySource } from './memoryIndex';
export const MEMORY_RESULT_COUNT = 5;
/** What a search reads: the history list beside the index's rows and the chunk texts. */
const SNAPSHOT_SCOPE = [RECORDS, 'memoryChunks', ...SEARCH_SCOPE] as const;

export interface MemoryAnswer {
  hits: ScoredChunk[];
  /** Set while the index does not hold every saved call yet: then there are no hits. */
  incomplete: IndexProgress | null;
}

/** The chunks of every saved call read afresh from the records, calls in index order (latest save first). */
export async function memoryChunks(calls: CallStore): Promise<TextChunk[]> {
  return (await sessionTexts(calls)).flatMap(({ meta, text }) => callChunks(meta, text));
}

interface Hit {
  call: number;
  position: number;
  score: number;
}

/**
 * Page-thread time a search takes before it hands the thread back for a task: well under the 50 ms
 * that makes a stall, and few enough hand-backs that a busy page does not hold the answer up long.
 */
const SLICE_MS = 25;

/**
 * Hands the page thread back once the slice begun at `since` is used up, by awaiting a read of the
 * search's own transaction (a task of the page's would let it commit); returns when the next slice began.
 */
async function yieldWhenDue(tx: StoreTransaction, since: number): Promise<number> {
  if (performance.now() - since < SLICE_MS) return since;
  await tx.getAllKeys('memoryTotals');
  return performance.now();
}

/** Inserts into at most `count` hits, best first; a newcomer goes behind equal scores. */
function keepBest(best: Hit[], hit: Hit, count: number): void {
  let position = best.length;
  while (position > 0 && best[position - 1]!.score < hit.score) position -= 1;
  best.splice(position, 0, hit);
  if (best.length > count) best.pop();
}

/** What one read of the store lists and has indexed: the calls counted, in history order. */
interface Snapshot {
  listed: CallMeta[];
  versions: Map<string, number>;
  chunkCount: number;
  tokenCount: number;
}

/**
 * The calls the stored history lists that the index holds, with their versions and summed counts.
 * A call listed but not indexed (deleted meanwhile by another page) or indexed but no longer listed
 * counts nowhere, so df and the totals always describe the same chunks.
 */
async function readSnapshot(tx: StoreTransaction, fallback: CallMeta[]): Promise<Snapshot> {
  const [listText, ids, rows] = await Promise.all([tx.get(RECORDS, CALLS_INDEX_KEY), tx.getAllKeys('memoryCalls'), tx.getAll('memoryCalls')]);
  const indexed = new Map<IDBValidKey, CallRow>();
  ids.forEach((id, i) => {
    const row = asCallRow(rows[i]);
    if (row) indexed.set(id, row);
  });
  // Unreadable, the list is the one this page rebuilt from the records when it opened.
  const stored = parseIndex(typeof listText === 'string' ? listText : null) ?? fallback;
  const snapshot: Snapshot = { listed: [], versions: new Map(), chunkCount: 0, tokenCount: 0 };
  for (const meta of stored) {
    const row = indexed.get(meta.id);
    if (!row) continue;
    snapshot.listed.push(meta);
    snapshot.versions.set(meta.id, row.version);
    snapshot.chunkCount += row.chunkCount;
    snapshot.tokenCount += row.tokenCount;
  }
  return snapshot;
}

/**
 * Waits for changes in flight; answers only once every saved call is in the index. The history
 * list, counts, postings and chunk texts come from one read transaction, so a save or delete by
 * this page or another lands wholly before or wholly after it.
 */
export async function searchMemory(calls: CallStore, query: string, count = MEMORY_RESULT_COUNT): Promise<MemoryAnswer> {
  await startIndexing(calls).checked;
  await calls.queue;
  if (calls.indexProgress) return { hits: [], incomplete: { ...calls.indexProgress } };
  const queryTokens = tokenize(query);
  if (queryTokens.length === 0 || count <= 0) return { hits: [], incomplete: null };
  const terms = [...new Set(queryTokens)];
  const fallback = calls.index;

  const hits = await calls.records.transact(SNAPSHOT_SCOPE, 'readonly', async (tx) => {
    // Asked together, so their round trips to the store overlap.
    const [snapshot, postings] = await Promise.all([readSnapshot(tx, fallback), termPostings(tx, terms)]);
    const { listed, versions, chunkCount, tokenCount } = snapshot;
    if (chunkCount === 0) return [];
    const averageLength = tokenCount / chunkCount || 1;

    const rank = new Map(listed.map((meta, position) => [meta.id, position]));
    // Per call in history order, its chunks' scores by position.
    const scores: Array<Float64Array | undefined> = [];
    // Only entries of the version indexed count: a deleted call's and an earlier save's entries
    // stay in the group rows until they are cleaned.
    const postingsOf = new Map(terms.map((term) => [term, postings.get(term)!.filter((row) => versions.get(row.id) === row.version)]));
    let slice = performance.now();
    // Query tokens in order, repeats included, so each chunk's sum adds up as a fresh ranking's does.
    for (const term of queryTokens) {
      const rows = postingsOf.get(term)!;
      const df = rows.reduce((sum, row) => sum + postingCount(row.bytes), 0);
      if (df === 0) continue;
      const idf = Math.log(1 + (chunkCount - df + 0.5) / (df + 0.5));
      const weight = (tf: number, length: number) => {
        const lengthNorm = BM25_K1 * (1 - BM25_B + (BM25_B * (length || 1)) / averageLength);
        return (idf * tf * (BM25_K1 + 1)) / (tf + lengthNorm);
      };
      for (const row of rows) {
        const call = rank.get(row.id)!;
        scores[call] = addPostingWeights(row.bytes, scores[call], weight);
        slice = await yieldWhenDue(tx, slice);
      }
    }

    const best: Hit[] = [];
    for (let call = 0; call < scores.length; call += 1) {
      const callScores = scores[call];
      if (!callScores) continue;
      for (let position = 0; position < callScores.length; position += 1) {
        const score = callScores[position]!;
        if (score <= 0 || (best.length === count && best[count - 1]!.score >= score)) continue;
        keepBest(best, { call, position, score }, count);
      }
      slice = await yieldWhenDue(tx, slice);
    }
    return Promise.all(best.map(async (hit) => chunkOf(listed[hit.call]!, hit, await chunkTextAt(tx, listed[hit.call]!.id, hit.position))));
  });
  return { hits, incomplete: null };
}

function chunkOf(meta: CallMeta, hit: Hit, text: string | null): ScoredChunk {
  const source = memorySource(meta);
  return { chunk: { id: `${source}#${hit.position}`, source, text: text ?? '' }, score: hit.score };
}
