// The memory search's index of saved calls, kept on disk beside the records: per term and call the
// postings (chunk position, term count, chunk length), per call its counts and terms, the chunk
// texts in blocks, and one row of totals. Every save and delete changes it in the transaction that
// changes the call, so it never disagrees with the history.
//
//   const index = indexCall(transcriptText(call.entries));   // on the page thread, before the write
//   await records.transact(INDEX_SCOPE, 'readwrite', (tx) => replaceCallIndex(tx, call.id, index));
//
// Rows are keyed [term, call id], so a search reads a term's postings of every call in one range
// and nothing else; the chunk texts are read only for the chunks it returns.

import type { CallMeta, TextChunk } from '../types';
import { CALL_CHUNK_LENGTH, chunkText } from '../retrieval/chunkText';
import { forEachToken } from '../retrieval/tokenize';
import { MEMORY_STORES, RECORDS, type StoreTransaction } from '../lib/recordStore';

/** Every store a change of a call touches: its record, the history index and the search index. */
export const INDEX_SCOPE = [RECORDS, ...MEMORY_STORES] as const;
const TOTALS_KEY = 'totals';
/** Chunk texts per row: a search reading one chunk reads its block, a save writes few rows. */
export const CHUNKS_PER_BLOCK = 16;
/**
 * Posting rows queued before the save waits for the store to take them: a call of thousands of
 * words would otherwise hold the page thread for the whole lot at once.
 */
const ROWS_PER_TURN = 250;

export interface IndexCounts {
  chunkCount: number;
  tokenCount: number;
}

export interface CallIndex extends IndexCounts {
  chunkTexts: string[];
  /**
   * Per term, varints: the number of chunks holding it, then per chunk the triple (chunk position −
   * previous position, term count, chunk length).
   */
  postings: Map<string, Uint8Array>;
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

/** Reads the varints of an encoded list one by one. */
class VarintReader {
  offset = 0;

  constructor(readonly bytes: Uint8Array) {}

  next(): number {
    let value = 0;
    let scale = 1;
    for (;;) {
      const byte = this.bytes[this.offset++]!;
      value += (byte & 0x7f) * scale;
      if (byte < 0x80) return value;
      scale *= 0x80;
    }
  }
}

/** How many chunks an encoded list names: the term's document frequency within its call. */
export function postingCount(bytes: Uint8Array): number {
  return new VarintReader(bytes).next();
}

/**
 * Adds each posting's `weight(count, length)` to `scores` at its chunk position, growing the array
 * to the highest position named, and returns the array written. Decodes in place: a search walks
 * hundreds of thousands of postings, so nothing is allocated per posting.
 */
export function addPostingWeights(
  bytes: Uint8Array,
  held: Float64Array | undefined,
  weight: (count: number, length: number) => number,
): Float64Array {
  let scores = held ?? new Float64Array(16);
  let offset = 0;
  const next = () => {
    let value = 0;
    let scale = 1;
    for (;;) {
      const byte = bytes[offset++]!;
      value += (byte & 0x7f) * scale;
      if (byte < 0x80) return value;
      scale *= 0x80;
    }
  };
  const chunks = next();
  let position = 0;
  for (let posting = 0; posting < chunks; posting += 1) {
    position += next();
    const count = next();
    const length = next();
    if (position >= scores.length) {
      const grown = new Float64Array(Math.max(position + 1, scores.length * 2));
      grown.set(scores);
      scores = grown;
    }
    scores[position]! += weight(count, length);
  }
  return scores;
}

/** Chunks, counts and postings of one call's text, as a fresh ranking would tokenize them. */
export function indexCall(text: string): CallIndex {
  const chunkTexts = chunkText('', text, CALL_CHUNK_LENGTH).map((chunk) => chunk.text);
  const writers = new Map<string, { writer: VarintWriter; last: number; chunks: number }>();
  let tokenCount = 0;
  chunkTexts.forEach((chunk, position) => {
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
  });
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

function isCounts(value: unknown): value is IndexCounts {
  if (typeof value !== 'object' || value === null) return false;
  const counts = value as Record<string, unknown>;
  return typeof counts.chunkCount === 'number' && typeof counts.tokenCount === 'number';
}

const ofCall = (id: string) => IDBKeyRange.bound([id], [id, []]);
/** Every posting row of a term: arrays sort after every string, so [term, []] ends the range. */
export const ofTerm = (term: string) => IDBKeyRange.bound([term], [term, []]);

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
  return isCounts(await tx.get('memoryCalls', id));
}

/**
 * Deletes the call's rows and returns their counts (null when it had none). Only deletes, so a full
 * store takes it; the totals row goes too, for the caller to write again when the store allows.
 */
export async function deleteCallIndex(tx: StoreTransaction, id: string, keepTotals = false): Promise<IndexCounts | null> {
  const [counts, terms] = await Promise.all([tx.get('memoryCalls', id), tx.get('memoryCallTerms', id)]);
  tx.delete('memoryCalls', id);
  tx.delete('memoryCallTerms', id);
  if (Array.isArray(terms)) for (const term of terms) if (typeof term === 'string') tx.delete('memoryPostings', [term, id]);
  tx.delete('memoryChunks', ofCall(id));
  if (!keepTotals) tx.delete('memoryTotals', TOTALS_KEY);
  return isCounts(counts) ? counts : null;
}

/** Puts the call's rows in place of any earlier ones and moves the totals by the difference. */
export async function replaceCallIndex(tx: StoreTransaction, id: string, index: CallIndex): Promise<void> {
  // Asked together, so one round trip to the store instead of three before the first write.
  const [totals, earlier] = await Promise.all([storedTotals(tx), deleteCallIndex(tx, id, true)]);
  tx.put('memoryCalls', id, { chunkCount: index.chunkCount, tokenCount: index.tokenCount });
  tx.put('memoryCallTerms', id, [...index.postings.keys()]);
  let queued = 0;
  for (const [term, bytes] of index.postings) {
    const written = tx.put('memoryPostings', [term, id], bytes);
    queued += 1;
    if (queued % ROWS_PER_TURN === 0) await written;
  }
  for (let block = 0; block * CHUNKS_PER_BLOCK < index.chunkTexts.length; block += 1) {
    tx.put('memoryChunks', [id, block], index.chunkTexts.slice(block * CHUNKS_PER_BLOCK, (block + 1) * CHUNKS_PER_BLOCK));
  }
  // Missing totals stay missing: the search then sums the calls' counts, and indexing writes them.
  if (!totals) return;
  putTotals(tx, {
    chunkCount: totals.chunkCount - (earlier?.chunkCount ?? 0) + index.chunkCount,
    tokenCount: totals.tokenCount - (earlier?.tokenCount ?? 0) + index.tokenCount,
  });
}

/** The text of chunk `position` of a call, or null when its block is missing. */
export async function chunkTextAt(tx: StoreTransaction, id: string, position: number): Promise<string | null> {
  const block = await tx.get('memoryChunks', [id, Math.floor(position / CHUNKS_PER_BLOCK)]);
  if (!Array.isArray(block)) return null;
  const text: unknown = block[position % CHUNKS_PER_BLOCK];
  return typeof text === 'string' ? text : null;
}
