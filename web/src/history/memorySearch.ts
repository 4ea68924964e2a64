// The cross-meeting memory: the transcripts of every saved call, chunked and ranked against a query
// with BM25, exactly as ranking every call's chunks afresh would rank them.
//
//   const answer = await searchMemory(calls, 'what did they say about pricing?', 6);
//   answer.incomplete   // { indexed: 120, total: 1000 } while the index is still being built
//   answer.hits         // best chunks first
//
// A search reads, all in one transaction and no record: the counts that tell the history and the
// index name the same calls, the totals, the bounds of the query terms in every group, the rows of
// the groups whose bounds cannot be taken (the open one, ones with entries still to clean), then
// the postings of the groups best first while they can still reach the best N, the rows of the
// calls it decodes, and the texts of the chunks it returns. Group rows keep, per call, the best
// (term count, chunk length) pairs of its chunks, so within a group it decodes only the calls whose
// best possible score can still enter the best N. Ties keep the history's order (latest save
// first), then text order. A closed group holds each term in one row; one closed before its rows
// were put together is read in all of them, and the terms found so go to the background to put
// together.

import type { CallMeta, ScoredChunk, TextChunk } from '../types';
import { BM25_B, BM25_K1 } from '../retrieval/bm25';
import { tokenize } from '../retrieval/tokenize';
import type { StoreTransaction } from '../lib/recordStore';
import { HISTORY_SCOPE, indexAgrees, sessionTexts, storedListing, type CallStore, type ListedCall, type Listing } from './callStore';
import { startIndexing, type IndexProgress } from './memoryBuild';
import { addPostingWeights, bestPeakWeight, listAt, postingCount } from './memoryEncoding';
import { asCallRow, asDropped, asGroupBound, asGroupRow, asLocation, asSegment, type GroupBound, type Segment } from './memoryRows';
import { entriesOf, ofGroupTerm, unboundedGroups } from './memoryBounds';
import { SEARCH_SCOPE, callChunks, chunkTextAt, droppedKey, memorySource, ofTerm, storedTotals, summedTotals, type CallPostings } from './memoryIndex';
import { mergeSoon } from './memoryMerge';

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
  call: ListedCall;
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
function ranksBefore(listing: Listing, a: Hit, b: Hit): boolean {
  if (a.score !== b.score) return a.score > b.score;
  if (a.call.meta.id === b.call.meta.id) return a.position < b.position;
  return listing.before(a.call, b.call);
}

/** Inserts into at most `count` hits, best first: calls are ranked in any order, ties still go by the history's. */
function keepBest(listing: Listing, best: Hit[], hit: Hit, count: number): void {
  if (best.length === count && !ranksBefore(listing, hit, best[count - 1]!)) return;
  let position = best.length;
  while (position > 0 && ranksBefore(listing, hit, best[position - 1]!)) position -= 1;
  best.splice(position, 0, hit);
  if (best.length > count) best.pop();
}

/**
 * What a search may decode next, with the most a chunk of it can score: a counted call with its
 * lists per distinct term, or a group whose rows are not read yet, bounded by its bound rows.
 */
type Unit = { bound: number } & ({ id: string; lists: CallPostings[][] } | { group: number });

/**
 * How far below the best N's last score a bound must be for what it bounds to be passed over. A
 * bound adds the same weights as a chunk's score, in the same order, so it is never below; the
 * margin keeps rounding from ever deciding.
 */
const BOUND_MARGIN = 1e-9;
/** Groups opened, or calls decoded, after one round of reads: fewer trips to the store, little read in vain. */
const UNITS_READ_TOGETHER = 4;

/** What one read of the store lists and has indexed, and which group entries count nowhere. */
interface Snapshot {
  listing: Listing;
  chunkCount: number;
  tokenCount: number;
  /** Whether a group entry counts: its call listed, indexed, not pending again, this save's. */
  counts(entry: { id: string; version: number }): boolean;
  /** The pending segments of the calls that count. */
  pending: Map<string, Segment>;
  /**
   * The groups whose bounds do not tell what counts in their rows: the open group and the closed
   * ones still to bound, and those that may hold entries counting nowhere. Their rows are read.
   */
  unclean: Set<number>;
}

/**
 * The calls the stored history lists that the index holds, their summed counts, and what the group
 * rows hold that counts nowhere: entries of earlier saves (dropped rows), of pending calls, and of
 * calls deleted, or indexed but no longer listed, whose locations name their groups. When the
 * counts tell the history and the index name the same calls (`indexAgrees`), no key is read; else
 * the keys are, and rows only of the few calls apart. A call listed but not indexed (deleted
 * meanwhile by another page) or indexed but no longer listed counts nowhere, so df and the totals
 * describe the same chunks.
 */
async function readSnapshot(tx: StoreTransaction): Promise<Snapshot> {
  const [agreeing, unclean, stored, segmentIds, segmentRows, droppedKeys, droppedRows] = await Promise.all([
    indexAgrees(tx),
    unboundedGroups(tx),
    storedTotals(tx),
    tx.getAllKeys('memorySegments'),
    tx.getAll('memorySegments'),
    tx.getAllKeys('memoryDropped'),
    tx.getAll('memoryDropped'),
  ]);
  const [listing, indexedKeys, locatedKeys] = await Promise.all([
    storedListing(tx, agreeing),
    agreeing ? null : tx.getAllKeys('memoryCalls'),
    agreeing ? null : tx.getAllKeys('memoryCallTerms'),
  ]);
  const strings = (keys: IDBValidKey[]) => keys.filter((key): key is string => typeof key === 'string');
  const indexed = indexedKeys && new Set(strings(indexedKeys));
  const { ids } = listing;
  const counted = (id: string) => !indexed || (indexed.has(id) && (!ids || ids.has(id)));
  const unlisted = indexed ? [...indexed].filter((id) => ids && !ids.has(id)) : [];
  const pending = new Map<string, Segment>();
  segmentIds.forEach((id, i) => {
    const segment = asSegment(segmentRows[i]);
    if (typeof id === 'string' && segment) pending.set(id, segment);
  });
  const dropped = new Set<string>();
  droppedKeys.forEach((key, i) => {
    const row = asDropped(droppedRows[i]);
    if (!Array.isArray(key) || typeof key[0] !== 'string' || typeof key[1] !== 'number') return;
    dropped.add(droppedKey(key[0], key[1]));
    if (row) unclean.add(row.group);
  });
  const outside = [...new Set([...strings(locatedKeys ?? []).filter((id) => !counted(id)), ...pending.keys()])];
  const [totals, unlistedRows, locations] = await Promise.all([
    stored ?? summedTotals(tx),
    Promise.all(unlisted.map(async (id) => asCallRow(await tx.get('memoryCalls', id)))),
    Promise.all(outside.map(async (id) => asLocation(await tx.get('memoryCallTerms', id)))),
  ]);
  for (const location of locations) if (location?.group != null) unclean.add(location.group);
  let { chunkCount, tokenCount } = totals;
  for (const row of unlistedRows) {
    chunkCount -= row?.chunkCount ?? 0;
    tokenCount -= row?.tokenCount ?? 0;
  }
  for (const id of pending.keys()) if (!counted(id)) pending.delete(id);
  return {
    listing,
    chunkCount,
    tokenCount,
    counts: ({ id, version }) => counted(id) && !pending.has(id) && !dropped.has(droppedKey(id, version)),
    pending,
    unclean,
  };
}

/**
 * The entries that count in the group's rows of each term (per term, in the terms' order); `held`,
 * the terms the group holds; `scattered`, told each term read from more than one readable row.
 */
async function countedEntries(
  tx: StoreTransaction,
  snapshot: Snapshot,
  group: number,
  terms: readonly string[],
  held: (t: number) => boolean,
  scattered: (term: string) => void = () => {},
): Promise<CallPostings[][]> {
  const rows = await Promise.all(terms.map((term, t) => (held(t) ? tx.getAll('memoryGroups', ofGroupTerm(term, group)) : [])));
  return rows.map((values, t) => {
    const readable = values.map(asGroupRow).filter((row) => row !== null);
    if (readable.length > 1) scattered(terms[t]!);
    return readable.flatMap((row) => entriesOf(row).filter(snapshot.counts));
  });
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
  // Terms of closed groups read from more than one row (groups closed before a closed group's rows
  // were put together), for the background to put together.
  const scattered = new Map<number, string[]>();
  const hits = await calls.records.transact(SNAPSHOT_SCOPE, 'readonly', async (tx) => {
    // Asked together, so their round trips to the store overlap.
    const [snapshot, boundRows] = await Promise.all([
      readSnapshot(tx),
      Promise.all(terms.map((term) => Promise.all([tx.getAllKeys('memoryBounds', ofTerm(term)), tx.getAll('memoryBounds', ofTerm(term))]))),
    ]);
    const { listing, chunkCount, tokenCount, pending, unclean } = snapshot;
    if (chunkCount === 0) return [];
    const averageLength = tokenCount / chunkCount || 1;

    // Per term, the bound of each group whose rows hold it; the unclean groups' entries are read instead.
    const bounds = boundRows.map(([keys, values]) => {
      const byGroup = new Map<number, GroupBound>();
      keys.forEach((key, i) => {
        const bound = asGroupBound(values[i]);
        if (bound && Array.isArray(key) && typeof key[1] === 'number') byGroup.set(key[1], bound);
      });
      return byGroup;
    });
    const uncleanEntries = await Promise.all([...unclean].map((group) => countedEntries(tx, snapshot, group, terms, () => true)));

    const calls = new Map<string, CallPostings[][]>();
    // A call's lists per term, in the map of the calls gathered so far.
    const listsIn = (gathered: Map<string, CallPostings[][]>, id: string) => {
      let lists = gathered.get(id);
      if (!lists) gathered.set(id, (lists = terms.map(() => [])));
      return lists;
    };
    const weights = terms.map((term, t) => {
      let df = 0;
      for (const [group, bound] of bounds[t]!) if (!unclean.has(group)) df += bound.chunks;
      for (const entries of uncleanEntries) {
        for (const entry of entries[t]!) {
          df += postingCount(entry.bytes);
          listsIn(calls, entry.id)[t]!.push(entry);
        }
      }
      for (const [id, segment] of pending) {
        const at = segment.terms.indexOf(term);
        if (at < 0) continue;
        const bytes = listAt(segment, at);
        df += postingCount(bytes);
        listsIn(calls, id)[t]!.push({ id, version: segment.version, bytes });
      }
      if (df === 0) return null;
      const idf = Math.log(1 + (chunkCount - df + 0.5) / (df + 0.5));
      return (tf: number, length: number) => {
        const lengthNorm = BM25_K1 * (1 - BM25_B + (BM25_B * (length || 1)) / averageLength);
        return (idf * tf * (BM25_K1 + 1)) / (tf + lengthNorm);
      };
    });
    const termAt = new Map(terms.map((term, t) => [term, t]));
    // Query tokens in order, repeats included, so each chunk's sum adds up as a fresh ranking's does.
    const tokenTerms = queryTokens.map((token) => termAt.get(token)!).filter((t) => weights[t] !== null);
    const callUnit = (id: string, lists: CallPostings[][]): Unit => {
      let bound = 0;
      for (const t of tokenTerms) {
        for (const list of lists[t]!) bound += list.peaks?.length ? bestPeakWeight(list.peaks, weights[t]!) : Infinity;
      }
      return { id, lists, bound };
    };
    const units: Unit[] = [...calls].map(([id, lists]) => callUnit(id, lists));
    const groups = new Set(bounds.flatMap((byGroup) => [...byGroup.keys()]).filter((group) => !unclean.has(group)));
    for (const group of groups) {
      let bound = 0;
      for (const t of tokenTerms) {
        const peaks = bounds[t]!.get(group)?.peaks;
        if (peaks) bound += bestPeakWeight(peaks, weights[t]!);
      }
      units.push({ group, bound });
    }

    // What may score highest first: a group's rows are read once it comes up, and once the best N
    // are found, the rest cannot enter and are never read or decoded.
    const best: Hit[] = [];
    let scores: Float64Array = new Float64Array(64);
    let slice = performance.now();
    const passes = (unit: Unit) => best.length < count || unit.bound * (1 + BOUND_MARGIN) >= best[count - 1]!.score;
    for (;;) {
      units.sort((a, b) => b.bound - a.bound);
      if (units.length === 0 || !passes(units[0]!)) break;
      // A few at a time of the same kind, their reads asked together.
      const next = units.findIndex((unit, i) => i >= UNITS_READ_TOGETHER || 'group' in unit !== 'group' in units[0]! || !passes(unit));
      const taken = units.splice(0, next < 0 ? units.length : next);
      if ('group' in taken[0]!) {
        const opening = taken.map((unit) => {
          const { group } = unit as { group: number };
          return countedEntries(tx, snapshot, group, terms, (t) => bounds[t]!.has(group), (term) => scattered.set(group, [...(scattered.get(group) ?? []), term]));
        });
        for (const entries of await Promise.all(opening)) {
          const opened = new Map<string, CallPostings[][]>();
          entries.forEach((list, t) => {
            for (const entry of list) listsIn(opened, entry.id)[t]!.push(entry);
          });
          for (const [id, lists] of opened) units.push(callUnit(id, lists));
        }
        continue;
      }
      const listed = await Promise.all(taken.map((unit) => listing.call((unit as { id: string }).id)));
      taken.forEach((unit, i) => {
        const call = listed[i];
        if (!call || !('lists' in unit)) return;
        for (const t of tokenTerms) for (const list of unit.lists[t]!) scores = addPostingWeights(list.bytes, scores, weights[t]!);
        for (let position = 0; position < scores.length; position += 1) {
          const score = scores[position]!;
          if (score === 0) continue;
          scores[position] = 0;
          keepBest(listing, best, { call, position, score }, count);
        }
      });
      slice = await yieldWhenDue(tx, slice);
    }
    return Promise.all(best.map(async (hit) => chunkOf(hit.call.meta, hit, await chunkTextAt(tx, hit.call.meta.id, hit.position))));
  });
  if (scattered.size > 0) void mergeSoon(calls, { deleted: false, scattered });
  return { hits, incomplete: null };
}

function chunkOf(meta: CallMeta, hit: Hit, text: string | null): ScoredChunk {
  const source = memorySource(meta);
  return { chunk: { id: `${source}#${hit.position}`, source, text: text ?? '' }, score: hit.score };
}
