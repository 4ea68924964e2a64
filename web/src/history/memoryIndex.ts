// The memory search's index of saved calls, kept on disk beside the records. A save writes a few
// rows in the transaction that changes the call: its counts, its chunk texts in blocks, and all its
// postings packed in one pending segment. In the background the segments are merged into rows per
// term and group of calls (memoryMerge), each group of about 64 calls with a small bound row per
// term (memoryBounds), so a search reads, per query term, the bounds of every group, the postings
// of the few groups that can reach its best hits, and the few segments still pending.
//
//   const index = indexCall(transcriptParts(call.entries));  // on the page thread, before the write
//   await records.transact(INDEX_SCOPE, 'readwrite', (tx) => replaceCallIndex(tx, call.id, index));
//
// Each save gives the call a new version. A group row's entry counts only while its call is listed,
// not pending again and not dropped: a second save or a delete never rewrites group rows in its own
// transaction (a delete must also work on a full store); the rows are cleaned in the background.

import type { CallMeta, TextChunk } from '../types';
import { CALL_CHUNK_LENGTH, chunkText } from '../retrieval/chunkText';
import { HISTORY_STORES, MEMORY_STORES, RECORDS, type StoreTransaction } from '../lib/recordStore';
import { listAt, pack, type CallIndex, type IndexCounts } from './memoryEncoding';
import { asCallRow, asGroupRow, asLocation, asSegment, isCounts, peaksAt, type Segment } from './memoryRows';

/** Every store a change of a call touches: its record, the history index and the search index. */
export const INDEX_SCOPE = [RECORDS, ...HISTORY_STORES, ...MEMORY_STORES] as const;
/** The stores a search reads. */
export const SEARCH_SCOPE = ['memoryGroups', 'memoryBounds', 'memorySegments', 'memoryDropped', 'memoryTotals', 'memoryCalls', 'memoryCallTerms'] as const;
const TOTALS_KEY = 'totals';
/** Chunk texts per row: a search reading one chunk reads its block, a save writes few rows. */
export const CHUNKS_PER_BLOCK = 16;

/** One call's postings of one term. */
export interface CallPostings {
  id: string;
  version: number;
  bytes: Uint8Array;
  /**
   * The (term count, chunk length) pairs, count then length, that no other chunk of the list beats
   * in both; unknown for pending calls and rows written before they were kept.
   */
  peaks?: Uint8Array;
}

/** "Memory: <title> (<local date>)", what a result names as its source. */
export function memorySource(meta: CallMeta): string {
  return `Memory: ${meta.title} (${new Date(meta.startedAt).toLocaleDateString()})`;
}

/** A saved call's chunks, named after the call. */
export function callChunks(meta: CallMeta, text: string): TextChunk[] {
  return chunkText(memorySource(meta), text, CALL_CHUNK_LENGTH);
}

const ofCall = (id: string) => IDBKeyRange.bound([id], [id, []]);
/** Every row keyed [term, …]: arrays sort after every number and string, so [term, []] ends the range. */
export const ofTerm = (term: string) => IDBKeyRange.bound([term], [term, []]);
export const droppedKey = (id: string, version: number) => `${id}\u0000${version}`;

/** The counts summed over every indexed call, and how many calls are indexed (unknown in rows written before it was kept). */
export interface Totals extends IndexCounts {
  calls?: number;
}

/** The stored totals, or null when a delete on a full store could not write them. */
export async function storedTotals(tx: StoreTransaction): Promise<Totals | null> {
  const totals = await tx.get('memoryTotals', TOTALS_KEY);
  if (!isCounts(totals)) return null;
  const { calls } = totals as Totals;
  return { chunkCount: totals.chunkCount, tokenCount: totals.tokenCount, ...(typeof calls === 'number' ? { calls } : {}) };
}

/** The totals summed over every indexed call, for when the stored row is missing. */
export async function summedTotals(tx: StoreTransaction): Promise<Required<Totals>> {
  const rows = (await tx.getAll('memoryCalls')).filter(isCounts);
  return rows.reduce<Required<Totals>>(
    (sum, row) => ({ chunkCount: sum.chunkCount + row.chunkCount, tokenCount: sum.tokenCount + row.tokenCount, calls: sum.calls }),
    { chunkCount: 0, tokenCount: 0, calls: rows.length },
  );
}

export function putTotals(tx: StoreTransaction, totals: Totals): void {
  const { chunkCount, tokenCount, calls } = totals;
  tx.put('memoryTotals', TOTALS_KEY, calls === undefined ? { chunkCount, tokenCount } : { chunkCount, tokenCount, calls });
}

/**
 * After the call's rows were deleted: the entries its location names in a group, marked as an
 * earlier save's are (a dropped row), so a search that takes the totals' count of calls leaves
 * them out until the background has cleaned them.
 */
export async function markDeletedEntries(tx: StoreTransaction, id: string): Promise<void> {
  const [location, indexed] = await Promise.all([tx.get('memoryCallTerms', id), isIndexed(tx, id)]);
  const located = asLocation(location);
  if (!indexed && located?.group != null) tx.put('memoryDropped', [id, located.version], { group: located.group, terms: located.terms });
}

/** Whether the call has rows in the index (an empty call has a row of zero counts). */
export async function isIndexed(tx: StoreTransaction, id: string): Promise<boolean> {
  return asCallRow(await tx.get('memoryCalls', id)) !== null;
}

/** The version the call is indexed at, or null when it is not indexed. */
export async function indexedVersion(tx: StoreTransaction, id: string): Promise<number | null> {
  return asCallRow(await tx.get('memoryCalls', id))?.version ?? null;
}

/**
 * Deletes the call's rows and returns their counts (null when it had none). Only deletes, so a full
 * store takes it; the totals row goes too, for the caller to write again when the store allows.
 * Where the call has entries in a group, its location stays, for the background to clean them.
 */
export async function deleteCallIndex(tx: StoreTransaction, id: string, keepTotals = false): Promise<IndexCounts | null> {
  const [counts, location] = await Promise.all([tx.get('memoryCalls', id), tx.get('memoryCallTerms', id)]);
  tx.delete('memoryCalls', id);
  tx.delete('memorySegments', id);
  if (asLocation(location)?.group == null) tx.delete('memoryCallTerms', id);
  tx.delete('memoryChunks', ofCall(id));
  if (!keepTotals) tx.delete('memoryTotals', TOTALS_KEY);
  return isCounts(counts) ? counts : null;
}

/** Puts the call's rows in place of any earlier ones and moves the totals by the difference. */
export async function replaceCallIndex(tx: StoreTransaction, id: string, index: CallIndex): Promise<void> {
  // Asked together, so one round trip to the store before the first write.
  const [totals, earlier, storedLocation] = await Promise.all([storedTotals(tx), tx.get('memoryCalls', id), tx.get('memoryCallTerms', id)]);
  const location = asLocation(storedLocation);
  if (location?.group != null) tx.put('memoryDropped', [id, location.version], { group: location.group, terms: location.terms });
  const version = Math.max(Date.now(), (location?.version ?? 0) + 1, (asCallRow(earlier)?.version ?? 0) + 1);
  const terms = [...index.postings.keys()];
  tx.put('memoryCalls', id, { chunkCount: index.chunkCount, tokenCount: index.tokenCount, version });
  tx.put('memoryCallTerms', id, { version, group: null, terms });
  tx.put('memorySegments', id, { version, terms, ...pack([...index.postings.values()]) });
  tx.delete('memoryChunks', ofCall(id));
  for (let block = 0; block * CHUNKS_PER_BLOCK < index.chunkTexts.length; block += 1) {
    tx.put('memoryChunks', [id, block], index.chunkTexts.slice(block * CHUNKS_PER_BLOCK, (block + 1) * CHUNKS_PER_BLOCK));
  }
  // Missing totals stay missing: the search then sums the calls' counts, and indexing writes them.
  if (!totals) return;
  const before = isCounts(earlier) ? earlier : { chunkCount: 0, tokenCount: 0 };
  putTotals(tx, {
    chunkCount: totals.chunkCount - before.chunkCount + index.chunkCount,
    tokenCount: totals.tokenCount - before.tokenCount + index.tokenCount,
    calls: totals.calls === undefined ? undefined : totals.calls + (isCounts(earlier) ? 0 : 1),
  });
}

/**
 * Per query term, the postings of every call that holds it: the pending segments, and the group
 * entries of calls neither pending again nor dropped. Entries of calls no longer listed are left
 * for the caller to skip.
 */
export async function termPostings(tx: StoreTransaction, terms: readonly string[]): Promise<Map<string, CallPostings[]>> {
  const [segmentIds, segmentRows, droppedKeys, groupRows] = await Promise.all([
    tx.getAllKeys('memorySegments'),
    tx.getAll('memorySegments'),
    tx.getAllKeys('memoryDropped'),
    Promise.all(terms.map((term) => tx.getAll('memoryGroups', ofTerm(term)))),
  ]);
  const pending = new Map<string, Segment>();
  segmentIds.forEach((id, i) => {
    const segment = asSegment(segmentRows[i]);
    if (typeof id === 'string' && segment) pending.set(id, segment);
  });
  const dropped = new Set(droppedKeys.flatMap((key) => (Array.isArray(key) && typeof key[0] === 'string' && typeof key[1] === 'number' ? [droppedKey(key[0], key[1])] : [])));
  return new Map(
    terms.map((term, t) => {
      const postings: CallPostings[] = [];
      for (const value of groupRows[t]!) {
        const row = asGroupRow(value);
        if (!row) continue;
        row.ids.forEach((id, i) => {
          const version = row.versions[i]!;
          if (!pending.has(id) && !dropped.has(droppedKey(id, version))) postings.push({ id, version, bytes: listAt(row, i), peaks: peaksAt(row, i) });
        });
      }
      for (const [id, segment] of pending) {
        const at = segment.terms.indexOf(term);
        if (at >= 0) postings.push({ id, version: segment.version, bytes: listAt(segment, at) });
      }
      return [term, postings];
    }),
  );
}

/** The text of chunk `position` of a call, or null when its block is missing. */
export async function chunkTextAt(tx: StoreTransaction, id: string, position: number): Promise<string | null> {
  const block = await tx.get('memoryChunks', [id, Math.floor(position / CHUNKS_PER_BLOCK)]);
  if (!Array.isArray(block)) return null;
  const text: unknown = block[position % CHUNKS_PER_BLOCK];
  return typeof text === 'string' ? text : null;
}
