// The memory search's index of saved calls, kept on disk beside the records. A save writes a few
// rows in the transaction that changes the call: its counts, its chunk texts in blocks, and all its
// postings packed in one pending segment. In the background the segments are merged into rows per
// term and group of calls (memoryMerge), so a search reads, per query term, one row for every
// group of about 64 calls plus the few segments still pending.
//
//   const index = indexCall(transcriptText(call.entries));   // on the page thread, before the write
//   await records.transact(INDEX_SCOPE, 'readwrite', (tx) => replaceCallIndex(tx, call.id, index));
//
// Each save gives the call a new version. A group row's entry counts only while its call is listed,
// not pending again and not dropped: a second save or a delete never rewrites group rows in its own
// transaction (a delete must also work on a full store); the rows are cleaned in the background.

import type { CallMeta, TextChunk } from '../types';
import { CALL_CHUNK_LENGTH, chunkText } from '../retrieval/chunkText';
import { forEachToken } from '../retrieval/tokenize';
import { HISTORY_STORES, MEMORY_STORES, RECORDS, type StoreTransaction } from '../lib/recordStore';

/** Every store a change of a call touches: its record, the history index and the search index. */
export const INDEX_SCOPE = [RECORDS, ...HISTORY_STORES, ...MEMORY_STORES] as const;
/** The stores a search reads. */
export const SEARCH_SCOPE = ['memoryGroups', 'memorySegments', 'memoryDropped', 'memoryTotals', 'memoryCalls'] as const;
const TOTALS_KEY = 'totals';
const OPEN_GROUP_KEY = 'openGroup';
/** Chunk texts per row: a search reading one chunk reads its block, a save writes few rows. */
export const CHUNKS_PER_BLOCK = 16;
/** Calls per group: a search reads a term's row of every group, a merge rewrites rows of one. */
const CALLS_PER_GROUP = 64;

export interface IndexCounts {
  chunkCount: number;
  tokenCount: number;
}

/** A `memoryCalls` row: the call is indexed, at this version. */
interface CallRow extends IndexCounts {
  version: number;
}

export interface CallIndex extends IndexCounts {
  chunkTexts: string[];
  /**
   * Per term, varints: the number of chunks holding it, then per chunk the triple (chunk position −
   * previous position, term count, chunk length).
   */
  postings: Map<string, Uint8Array>;
}

/** Encoded lists one after another: list i is `bytes[ends[i - 1] ?? 0 .. ends[i]]`. */
interface Packed {
  bytes: Uint8Array;
  ends: Uint32Array;
}

/** A `memorySegments` row: a saved call's postings, not merged into the groups yet. */
interface Segment extends Packed {
  version: number;
  terms: string[];
}

/** A `memoryCallTerms` row: where the call's entries are, or are being, merged (null: nowhere yet). */
interface Location {
  version: number;
  group: number | null;
  terms: string[];
}

/** A `memoryGroups` row, keyed [term, group]: the term's postings in each call of the group. */
interface GroupRow extends Packed {
  ids: string[];
  versions: number[];
  /**
   * Per call, varints: the best (term count, chunk length) pairs of its chunks (`peaksOf`), packed
   * as the lists are. Absent in rows written before they were kept; the next merge or cleaning
   * that rewrites such a row adds them.
   */
  peaks?: Packed;
}

/** A `memoryDropped` row, keyed [call id, version]: entries of an earlier save to clean out. */
interface Dropped {
  group: number;
  terms: string[];
}

/**
 * The row of `memoryTotals` naming the group that merges take new calls into, with the distinct
 * calls merged into it: a call saved again is merged again but stays one member. A row written
 * before `ids` was kept counts its `members` alone.
 */
interface OpenGroup {
  group: number;
  members: number;
  ids?: string[];
}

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

/** A growing byte list of unsigned varints (7 bits a byte, low bits first). */
class VarintWriter {
  bytes = new Uint8Array(16);
  length = 0;

  push(value: number): void {
    let rest = value;
    for (;;) {
      if (this.length === this.bytes.length) {
        const larger = new Uint8Array(this.bytes.length * 2);
        larger.set(this.bytes);
        this.bytes = larger;
      }
      if (rest < 0x80) {
        this.bytes[this.length++] = rest;
        return;
      }
      this.bytes[this.length++] = (rest % 0x80) | 0x80;
      rest = Math.floor(rest / 0x80);
    }
  }

  result(): Uint8Array {
    return this.bytes.slice(0, this.length);
  }
}

/**
 * Where `varintAt` reads next. A module variable rather than a closure's or an object's: a search
 * decodes hundreds of thousands of postings, and this keeps the decoding a plain loop the engine
 * compiles well (ten times faster than a closure over the offset).
 */
let cursor = 0;

/** The varint at `cursor`, moving it past. */
function varintAt(bytes: Uint8Array): number {
  let byte = bytes[cursor++]!;
  if (byte < 0x80) return byte;
  let value = byte & 0x7f;
  let scale = 0x80;
  for (;;) {
    byte = bytes[cursor++]!;
    value += (byte & 0x7f) * scale;
    if (byte < 0x80) return value;
    scale *= 0x80;
  }
}

/** How many chunks an encoded list names: the term's document frequency within its call. */
export function postingCount(bytes: Uint8Array): number {
  cursor = 0;
  return varintAt(bytes);
}

/**
 * Adds each posting's `weight(count, length)` to `scores` at its chunk position, growing the array
 * to the highest position named, and returns the array written. Nothing is allocated per posting.
 */
export function addPostingWeights(
  bytes: Uint8Array,
  held: Float64Array | undefined,
  weight: (count: number, length: number) => number,
): Float64Array {
  let scores = held ?? new Float64Array(64);
  cursor = 0;
  const chunks = varintAt(bytes);
  let position = 0;
  for (let posting = 0; posting < chunks; posting += 1) {
    position += varintAt(bytes);
    const count = varintAt(bytes);
    const length = varintAt(bytes);
    if (position >= scores.length) {
      const grown = new Float64Array(Math.max(position + 1, scores.length * 2));
      grown.set(scores);
      scores = grown;
    }
    scores[position]! += weight(count, length);
  }
  return scores;
}

/**
 * The pairs (term count, chunk length) of a list that no other of its chunks beats with both a
 * higher count and a shorter length, highest count first. BM25's term weight rises with the count
 * and falls with the length, so for every idf and average length the list's best weight is one of
 * these pairs' weights.
 */
export function peaksOf(bytes: Uint8Array): Uint8Array {
  const shortest = new Map<number, number>();
  cursor = 0;
  const chunks = varintAt(bytes);
  for (let posting = 0; posting < chunks; posting += 1) {
    varintAt(bytes);
    const count = varintAt(bytes);
    const length = varintAt(bytes);
    const known = shortest.get(count);
    if (known === undefined || length < known) shortest.set(count, length);
  }
  const pairs = new VarintWriter();
  let shortestSoFar = Infinity;
  for (const count of [...shortest.keys()].sort((a, b) => b - a)) {
    const length = shortest.get(count)!;
    if (length >= shortestSoFar) continue;
    shortestSoFar = length;
    pairs.push(count);
    pairs.push(length);
  }
  return pairs.result();
}

/** The highest `weight(count, length)` of the pairs `peaksOf` gave. */
export function bestPeakWeight(peaks: Uint8Array, weight: (count: number, length: number) => number): number {
  let best = 0;
  cursor = 0;
  while (cursor < peaks.length) {
    const count = varintAt(peaks);
    best = Math.max(best, weight(count, varintAt(peaks)));
  }
  return best;
}

/** Settles in a task of its own, after whatever the page has queued meanwhile. */
export const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Page-thread time indexing a call takes before it hands the thread back: an hour's call takes longer. */
const INDEX_SLICE_MS = 8;

/** Chunks, counts and postings of one call's text, as a fresh ranking would tokenize them. */
export async function indexCall(text: string): Promise<CallIndex> {
  const chunkTexts = chunkText('', text, CALL_CHUNK_LENGTH).map((chunk) => chunk.text);
  const writers = new Map<string, { writer: VarintWriter; last: number; chunks: number }>();
  let tokenCount = 0;
  let since = performance.now();
  for (const [position, chunk] of chunkTexts.entries()) {
    if (performance.now() - since > INDEX_SLICE_MS) {
      await nextTask();
      since = performance.now();
    }
    const counts = new Map<string, number>();
    let length = 0;
    forEachToken(chunk, (token) => {
      length += 1;
      counts.set(token, (counts.get(token) ?? 0) + 1);
    });
    tokenCount += length;
    for (const [term, count] of counts) {
      let list = writers.get(term);
      if (!list) writers.set(term, (list = { writer: new VarintWriter(), last: 0, chunks: 0 }));
      list.writer.push(position - list.last);
      list.writer.push(count);
      list.writer.push(length);
      list.last = position;
      list.chunks += 1;
    }
  }
  const postings = new Map<string, Uint8Array>();
  for (const [term, list] of writers) {
    const counted = new VarintWriter();
    counted.push(list.chunks);
    const body = list.writer.result();
    const bytes = new Uint8Array(counted.length + body.length);
    bytes.set(counted.result());
    bytes.set(body, counted.length);
    postings.set(term, bytes);
  }
  return { chunkTexts, chunkCount: chunkTexts.length, tokenCount, postings };
}

function pack(lists: readonly Uint8Array[]): Packed {
  const ends = new Uint32Array(lists.length);
  let length = 0;
  lists.forEach((list, i) => (ends[i] = length += list.length));
  const bytes = new Uint8Array(length);
  lists.forEach((list, i) => bytes.set(list, ends[i]! - list.length));
  return { bytes, ends };
}

/** List `i` of a packed row, as a view. */
function listAt(packed: Packed, i: number): Uint8Array {
  return packed.bytes.subarray(i === 0 ? 0 : packed.ends[i - 1]!, packed.ends[i]!);
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

function isPacked(value: Record<string, unknown>, count: number): boolean {
  return value.bytes instanceof Uint8Array && value.ends instanceof Uint32Array && value.ends.length === count;
}

function isCounts(value: unknown): value is IndexCounts {
  return isObject(value) && typeof value.chunkCount === 'number' && typeof value.tokenCount === 'number';
}

export function asCallRow(value: unknown): CallRow | null {
  return isCounts(value) && typeof (value as Partial<CallRow>).version === 'number' ? (value as CallRow) : null;
}

const isStrings = (value: unknown): value is string[] => Array.isArray(value) && value.every((item) => typeof item === 'string');

function asSegment(value: unknown): Segment | null {
  if (!isObject(value) || typeof value.version !== 'number' || !isStrings(value.terms)) return null;
  return isPacked(value, value.terms.length) ? (value as unknown as Segment) : null;
}

function asLocation(value: unknown): Location | null {
  if (!isObject(value) || typeof value.version !== 'number' || !isStrings(value.terms)) return null;
  return value.group === null || typeof value.group === 'number' ? (value as unknown as Location) : null;
}

function asGroupRow(value: unknown): GroupRow | null {
  if (!isObject(value) || !isStrings(value.ids) || !Array.isArray(value.versions)) return null;
  return value.versions.length === value.ids.length && isPacked(value, value.ids.length) ? (value as unknown as GroupRow) : null;
}

/** Entry i's peaks, or undefined when the row has none or they do not fit it. */
function peaksAt(row: GroupRow, i: number): Uint8Array | undefined {
  const { peaks } = row;
  if (!isObject(peaks) || !isPacked(peaks, row.ids.length) || peaks.ends[row.ids.length - 1]! > peaks.bytes.length) return undefined;
  return listAt(peaks, i);
}

function asDropped(value: unknown): Dropped | null {
  return isObject(value) && typeof value.group === 'number' && isStrings(value.terms) ? (value as unknown as Dropped) : null;
}

function asOpenGroup(value: unknown): OpenGroup | null {
  if (!isObject(value) || typeof value.group !== 'number' || typeof value.members !== 'number') return null;
  return value.ids === undefined || isStrings(value.ids) ? (value as unknown as OpenGroup) : null;
}

const ofCall = (id: string) => IDBKeyRange.bound([id], [id, []]);
/** Every row keyed [term, …]: arrays sort after every number and string, so [term, []] ends the range. */
const ofTerm = (term: string) => IDBKeyRange.bound([term], [term, []]);
const droppedKey = (id: string, version: number) => `${id}\u0000${version}`;

/** The stored totals, or null when a delete on a full store could not write them. */
export async function storedTotals(tx: StoreTransaction): Promise<IndexCounts | null> {
  const totals = await tx.get('memoryTotals', TOTALS_KEY);
  return isCounts(totals) ? totals : null;
}

/** The totals summed over every indexed call, for when the stored row is missing. */
export async function summedTotals(tx: StoreTransaction): Promise<IndexCounts> {
  const rows = await tx.getAll('memoryCalls');
  return rows.filter(isCounts).reduce(
    (sum, row) => ({ chunkCount: sum.chunkCount + row.chunkCount, tokenCount: sum.tokenCount + row.tokenCount }),
    { chunkCount: 0, tokenCount: 0 },
  );
}

export function putTotals(tx: StoreTransaction, totals: IndexCounts): void {
  tx.put('memoryTotals', TOTALS_KEY, { chunkCount: totals.chunkCount, tokenCount: totals.tokenCount });
}

/** Whether the call has rows in the index (an empty call has a row of zero counts). */
export async function isIndexed(tx: StoreTransaction, id: string): Promise<boolean> {
  return asCallRow(await tx.get('memoryCalls', id)) !== null;
}

/** The version the call is indexed at, or null when it is not indexed. */
async function indexedVersion(tx: StoreTransaction, id: string): Promise<number | null> {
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

// --- Merging and cleaning, a transaction at a time (see memoryMerge) ---

/** A pending call one merge takes in, with its postings as read when the merge began. */
interface MergingCall {
  id: string;
  version: number;
  segment: Segment;
  /** Each term's list in the segment. */
  positions: Map<string, number>;
}

/** Calls whose pending segments one merge takes in, and the terms it writes. */
export interface MergePlan {
  group: number;
  calls: MergingCall[];
  terms: string[];
}

/** The ids of the calls with a pending segment. */
export async function pendingIds(tx: StoreTransaction): Promise<string[]> {
  return (await tx.getAllKeys('memorySegments')).filter((key): key is string => typeof key === 'string');
}

/**
 * Chooses the group the pending calls `ids` go into and records it as their location, so a save
 * or delete of one of them while the merge runs knows which group's entries to clean.
 */
export async function beginMerge(tx: StoreTransaction, ids: readonly string[]): Promise<MergePlan | null> {
  const [open, segments, locations] = await Promise.all([
    tx.get('memoryTotals', OPEN_GROUP_KEY),
    Promise.all(ids.map((id) => tx.get('memorySegments', id))),
    Promise.all(ids.map((id) => tx.get('memoryCallTerms', id))),
  ]);
  const readable: Array<{ id: string; segment: Segment; begun: number | null }> = [];
  for (const [i, id] of ids.entries()) {
    // Gone: merged meanwhile by another page of the origin, or the call was deleted.
    if (segments[i] === undefined) continue;
    const segment = asSegment(segments[i]);
    // Postings that cannot be read are lost: the call leaves the index, and the next start indexes it again.
    if (!segment) {
      await deleteCallIndex(tx, id);
      continue;
    }
    const location = asLocation(locations[i]);
    // A merge cut short (the app closed), or begun by another page, goes on into the group it had begun.
    readable.push({ id, segment, begun: location?.version === segment.version ? location.group : null });
  }
  const resumed = readable.find((call) => call.begun !== null)?.begun ?? null;
  // Calls begun in another group wait for a merge of their own: one group holds each call's entries.
  const found = readable.filter((call) => call.begun === null || call.begun === resumed);
  if (found.length === 0) return null;
  const current = asOpenGroup(open);
  const members = new Set(current?.ids);
  const joining = found.filter((call) => !members.has(call.id)).map((call) => call.id);
  const fits = current !== null && current.members + joining.length <= CALLS_PER_GROUP;
  const group = resumed ?? (fits ? current.group : Math.max(Date.now(), (current?.group ?? 0) + 1));
  if (resumed === null) {
    const ids = fits ? [...(current.ids ?? []), ...joining] : found.map((call) => call.id);
    tx.put('memoryTotals', OPEN_GROUP_KEY, { group, members: fits ? current.members + joining.length : ids.length, ids });
  }
  for (const { id, segment } of found) tx.put('memoryCallTerms', id, { version: segment.version, group, terms: segment.terms });
  const calls = found.map(({ id, segment }) => ({ id, version: segment.version, segment, positions: new Map(segment.terms.map((term, at) => [term, at])) }));
  const terms = [...new Set(found.flatMap((call) => call.segment.terms))];
  return { group, calls, terms };
}

function rowOf(entries: readonly CallPostings[]): GroupRow {
  return {
    ids: entries.map((entry) => entry.id),
    versions: entries.map((entry) => entry.version),
    ...pack(entries.map((entry) => entry.bytes)),
    peaks: pack(entries.map((entry) => entry.peaks ?? peaksOf(entry.bytes))),
  };
}

function entriesOf(row: GroupRow | null): CallPostings[] {
  return row ? row.ids.map((id, i) => ({ id, version: row.versions[i]!, bytes: listAt(row, i), peaks: peaksAt(row, i) })) : [];
}

/**
 * Writes the plan's entries of `terms` into the group's rows, for the calls still at the planned
 * version. An entry of the same call already there (from a merge cut short, or an earlier save
 * merged into the same group) is replaced. Returns the calls still at their version.
 */
export async function mergeTerms(tx: StoreTransaction, plan: MergePlan, terms: readonly string[]): Promise<MergingCall[]> {
  const [versions, rows] = await Promise.all([
    Promise.all(plan.calls.map(({ id }) => indexedVersion(tx, id))),
    Promise.all(terms.map((term) => tx.get('memoryGroups', [term, plan.group]))),
  ]);
  // A call saved again or deleted since the merge began is left out; its entries written so far are
  // an earlier save's, which that save or delete left for cleaning.
  const current = plan.calls.filter((call, i) => versions[i] === call.version);
  const merging = new Set(current.map((call) => call.id));
  terms.forEach((term, t) => {
    const kept = entriesOf(asGroupRow(rows[t])).filter((entry) => !merging.has(entry.id));
    for (const { id, version, segment, positions } of current) {
      const at = positions.get(term);
      if (at !== undefined) kept.push({ id, version, bytes: listAt(segment, at) });
    }
    if (kept.length === 0) tx.delete('memoryGroups', [term, plan.group]);
    else tx.put('memoryGroups', [term, plan.group], rowOf(kept));
  });
  return current;
}

/** Ends the merge: the segments of the calls still at their version are merged and go. */
export async function endMerge(tx: StoreTransaction, plan: MergePlan): Promise<void> {
  const versions = await Promise.all(plan.calls.map(({ id }) => tx.get('memorySegments', id)));
  plan.calls.forEach(({ id, version }, i) => {
    if (asSegment(versions[i])?.version === version) tx.delete('memorySegments', id);
  });
}

/** Entries of a call's earlier save, or of a deleted call, still in a group's rows. */
export interface Stale {
  id: string;
  version: number;
  group: number;
  terms: string[];
  /** Where it is recorded: a dropped row, or the location of a call no longer indexed. */
  kind: 'dropped' | 'deleted';
}

/**
 * The stale entry sets of earlier saves, and with `deleted` those of deleted calls too. Locations
 * are read only for calls no longer indexed: the keys tell which (a read that grows with the
 * history), and the rows of every call would be the whole vocabulary.
 */
export async function staleEntries(tx: StoreTransaction, deleted = true): Promise<Stale[]> {
  const [droppedKeys, droppedRows, locationIds, indexedIds] = await Promise.all([
    tx.getAllKeys('memoryDropped'),
    tx.getAll('memoryDropped'),
    deleted ? tx.getAllKeys('memoryCallTerms') : Promise.resolve<IDBValidKey[]>([]),
    deleted ? tx.getAllKeys('memoryCalls') : Promise.resolve<IDBValidKey[]>([]),
  ]);
  const indexed = new Set(indexedIds);
  const stale: Stale[] = [];
  droppedKeys.forEach((key, i) => {
    const row = asDropped(droppedRows[i]);
    if (row && Array.isArray(key) && typeof key[0] === 'string' && typeof key[1] === 'number') stale.push({ id: key[0], version: key[1], ...row, kind: 'dropped' });
  });
  const gone = locationIds.filter((id): id is string => typeof id === 'string' && !indexed.has(id));
  const locations = await Promise.all(gone.map((id) => tx.get('memoryCallTerms', id)));
  gone.forEach((id, i) => {
    const location = asLocation(locations[i]);
    if (location?.group == null) tx.delete('memoryCallTerms', id);
    else stale.push({ id, version: location.version, group: location.group, terms: location.terms, kind: 'deleted' });
  });
  return stale;
}

/** Takes the stale entries out of the rows of `terms`. */
export async function cleanTerms(tx: StoreTransaction, stale: Stale, terms: readonly string[]): Promise<void> {
  const rows = await Promise.all(terms.map((term) => tx.get('memoryGroups', [term, stale.group])));
  terms.forEach((term, t) => {
    const row = asGroupRow(rows[t]);
    if (!row) return;
    const kept = entriesOf(row).filter((entry) => entry.id !== stale.id || entry.version !== stale.version);
    if (kept.length === row.ids.length) return;
    if (kept.length === 0) tx.delete('memoryGroups', [term, stale.group]);
    else tx.put('memoryGroups', [term, stale.group], rowOf(kept));
  });
}

/** Forgets a stale entry set once its entries are out, unless it changed meanwhile. */
export async function endCleaning(tx: StoreTransaction, stale: Stale): Promise<void> {
  if (stale.kind === 'dropped') {
    tx.delete('memoryDropped', [stale.id, stale.version]);
    return;
  }
  const [location, indexed] = await Promise.all([tx.get('memoryCallTerms', stale.id), isIndexed(tx, stale.id)]);
  if (!indexed && asLocation(location)?.version === stale.version) tx.delete('memoryCallTerms', stale.id);
}
