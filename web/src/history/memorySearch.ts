// The cross-meeting memory: the transcripts of every saved call, chunked and ranked against a query
// with BM25, exactly as ranking every call's chunks afresh would rank them.
//
//   const answer = await searchMemory(calls, 'what did they say about pricing?', 6);
//   answer.incomplete   // { indexed: 120, total: 1000 } while the index is still being built
//   answer.hits         // best chunks first
//
// A search reads the history list, the indexed calls' counts, the postings of the query's own terms
// and the texts of the chunks it returns, all in one transaction; no record. Group rows keep, per
// call, the best (term count, chunk length) pairs of its chunks, so a search decodes only the calls
// whose best possible score can still enter the best N. Ties keep the history's order (latest save
// first), then text order.

import type { CallMeta, ScoredChunk, TextChunk } from '../types';
import { BM25_B, BM25_K1 } from '../retrieval/bm25';
import { tokenize } from '../retrieval/tokenize';
import type { StoreTransaction } from '../lib/recordStore';
import { HISTORY_SCOPE, sessionTexts, storedSessions, type CallStore } from './callStore';
import { startIndexing, type IndexProgress } from './memoryBuild';
import { addPostingWeights, bestPeakWeight, postingCount } from './memoryEncoding';
import { asCallRow } from './memoryRows';
import { SEARCH_SCOPE, callChunks, chunkTextAt, memorySource, storedTotals, summedTotals, termPostings, type CallPostings } from './memoryIndex';

export { memorySource } from './memoryIndex';
export const MEMORY_RESULT_COUNT = 5;
/** What a search reads: the history list beside the index's rows and the chunk texts. */
const SNAPSHOT_SCOPE = [...HISTORY_SCOPE, 'memoryChunks', ...SEARCH_SCOPE] as const;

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

/** Whether `a` ranks before `b`: a higher score, or an equal one earlier in the history, then in its call. */
function ranksBefore(a: Hit, b: Hit): boolean {
  return a.score > b.score || (a.score === b.score && (a.call < b.call || (a.call === b.call && a.position < b.position)));
}

/** Inserts into at most `count` hits, best first: calls are ranked in any order, ties still go by the history's. */
function keepBest(best: Hit[], hit: Hit, count: number): void {
  if (best.length === count && !ranksBefore(hit, best[count - 1]!)) return;
  let position = best.length;
  while (position > 0 && ranksBefore(hit, best[position - 1]!)) position -= 1;
  best.splice(position, 0, hit);
  if (best.length > count) best.pop();
}

/** A counted call holding a query term: its lists per distinct term, and the most a chunk of it can score. */
interface Candidate {
  call: number;
  lists: CallPostings[][];
  bound: number;
}

/**
 * How far below the best N's last score a call's bound must be for the call to be passed over. A
 * bound adds the same weights as a chunk's score, in the same order, so it is never below; the
 * margin keeps rounding from ever deciding.
 */
const BOUND_MARGIN = 1e-9;

/** What one read of the store lists and has indexed: the calls counted, in history order. */
interface Snapshot {
  listed: CallMeta[];
  chunkCount: number;
  tokenCount: number;
}

/**
 * The calls the stored history lists that the index holds, and their summed counts. A call listed
 * but not indexed (deleted meanwhile by another page) or indexed but no longer listed counts
 * nowhere, so df and the totals always describe the same chunks. The totals row saves reading
 * every call's counts; only the rare calls indexed but not listed are read, to take them out.
 */
async function readSnapshot(tx: StoreTransaction): Promise<Snapshot> {
  const [sessions, ids, stored] = await Promise.all([storedSessions(tx), tx.getAllKeys('memoryCalls'), storedTotals(tx)]);
  const indexed = new Set(ids);
  const listed = sessions.filter((meta) => indexed.has(meta.id));
  const listedIds = new Set(listed.map((meta) => meta.id));
  const [totals, unlisted] = await Promise.all([
    stored ?? summedTotals(tx),
    Promise.all(ids.filter((id) => !listedIds.has(id as string)).map(async (id) => asCallRow(await tx.get('memoryCalls', id)))),
  ]);
  let { chunkCount, tokenCount } = totals;
  for (const row of unlisted) {
    chunkCount -= row?.chunkCount ?? 0;
    tokenCount -= row?.tokenCount ?? 0;
  }
  return { listed, chunkCount, tokenCount };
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
  const hits = await calls.records.transact(SNAPSHOT_SCOPE, 'readonly', async (tx) => {
    // Asked together, so their round trips to the store overlap.
    const [snapshot, postings] = await Promise.all([readSnapshot(tx), termPostings(tx, terms)]);
    const { listed, chunkCount, tokenCount } = snapshot;
    if (chunkCount === 0) return [];
    const averageLength = tokenCount / chunkCount || 1;

    const rank = new Map(listed.map((meta, position) => [meta.id, position]));
    const termAt = new Map(terms.map((term, t) => [term, t]));
    const candidates = new Map<number, Candidate>();
    const weights = terms.map((term, t) => {
      // Only listed calls count: a deleted call's entries stay in the group rows until they are cleaned.
      const lists = postings.get(term)!.filter((list) => rank.has(list.id));
      const df = lists.reduce((sum, list) => sum + postingCount(list.bytes), 0);
      if (df === 0) return null;
      for (const list of lists) {
        const call = rank.get(list.id)!;
        let candidate = candidates.get(call);
        if (!candidate) candidates.set(call, (candidate = { call, lists: terms.map(() => []), bound: 0 }));
        candidate.lists[t]!.push(list);
      }
      const idf = Math.log(1 + (chunkCount - df + 0.5) / (df + 0.5));
      return (tf: number, length: number) => {
        const lengthNorm = BM25_K1 * (1 - BM25_B + (BM25_B * (length || 1)) / averageLength);
        return (idf * tf * (BM25_K1 + 1)) / (tf + lengthNorm);
      };
    });
    // Query tokens in order, repeats included, so each chunk's sum adds up as a fresh ranking's does.
    const tokenTerms = queryTokens.map((token) => termAt.get(token)!);
    for (const candidate of candidates.values()) {
      for (const t of tokenTerms) {
        for (const list of candidate.lists[t]!) candidate.bound += list.peaks?.length ? bestPeakWeight(list.peaks, weights[t]!) : Infinity;
      }
    }

    // The calls that may score highest first: once the best N are found, the rest cannot enter
    // and are never decoded.
    const best: Hit[] = [];
    let scores: Float64Array = new Float64Array(64);
    let slice = performance.now();
    for (const { call, lists, bound } of [...candidates.values()].sort((a, b) => b.bound - a.bound || a.call - b.call)) {
      if (best.length === count && bound * (1 + BOUND_MARGIN) < best[count - 1]!.score) break;
      for (const t of tokenTerms) for (const list of lists[t]!) scores = addPostingWeights(list.bytes, scores, weights[t]!);
      for (let position = 0; position < scores.length; position += 1) {
        const score = scores[position]!;
        if (score === 0) continue;
        scores[position] = 0;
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
