// How the memory search's index encodes postings: varint lists per term and call, their peaks, and
// lists packed one after another in a row. Decoding allocates nothing per posting.

import { CALL_CHUNK_LENGTH, readChunks } from '../retrieval/chunkText';
import { forEachToken } from '../retrieval/tokenize';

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

/** Encoded lists one after another: list i is `bytes[ends[i - 1] ?? 0 .. ends[i]]`. */
export interface Packed {
  bytes: Uint8Array;
  ends: Uint32Array;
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
  return paretoPairs(shortest);
}

/** The peaks of several lists' chunks together, from each list's peaks. */
export function unitedPeaks(lists: readonly Uint8Array[]): Uint8Array {
  const shortest = new Map<number, number>();
  for (const peaks of lists) {
    cursor = 0;
    while (cursor < peaks.length) {
      const count = varintAt(peaks);
      const length = varintAt(peaks);
      const known = shortest.get(count);
      if (known === undefined || length < known) shortest.set(count, length);
    }
  }
  return paretoPairs(shortest);
}

/** The pairs of the shortest length per count that no higher count beats with a shorter one, encoded. */
function paretoPairs(shortest: ReadonlyMap<number, number>): Uint8Array {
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
/** About how much of a chunk is tokenized at a time: a chunk is one sentence however long it is. */
const TOKEN_WINDOW = 1 << 12;

/**
 * Calls `visit` with the chunk's tokens as `forEachToken` gives them, a window of it at a time, each
 * cut at a space (no token spans one), so a chunk of one huge sentence is never lower-cased whole;
 * `pause` runs between windows.
 */
async function forEachTokenOfChunk(chunk: string, visit: (token: string) => void, pause: () => Promise<void>): Promise<void> {
  let from = 0;
  while (chunk.length - from > TOKEN_WINDOW) {
    const cut = chunk.lastIndexOf(' ', from + TOKEN_WINDOW);
    const end = cut > from ? cut : chunk.indexOf(' ', from + TOKEN_WINDOW);
    if (end < 0) break;
    forEachToken(chunk.slice(from, end), visit);
    from = end + 1;
    await pause();
  }
  forEachToken(from === 0 ? chunk : chunk.slice(from), visit);
}

/**
 * Chunks, counts and postings of one call's text, as a fresh ranking would tokenize them; given as
 * its parts (`transcriptParts`), the text is never joined. The chunks are made and tokenized one at
 * a time and each one's postings appended as it goes, so what is held besides the text is its
 * chunks' texts and the postings, never every token; the page thread is handed back every few
 * milliseconds.
 */
export async function indexCall(text: string | Iterable<string>): Promise<CallIndex> {
  const chunkTexts: string[] = [];
  const writers = new Map<string, { writer: VarintWriter; last: number; chunks: number }>();
  let tokenCount = 0;
  let since = performance.now();
  const pause = async () => {
    if (performance.now() - since <= INDEX_SLICE_MS) return;
    await nextTask();
    since = performance.now();
  };
  const counts = new Map<string, number>();
  let length = 0;
  const count = (token: string) => {
    length += 1;
    counts.set(token, (counts.get(token) ?? 0) + 1);
  };
  for (const chunk of readChunks(text, CALL_CHUNK_LENGTH)) {
    await pause();
    if (chunk === null) continue;
    const position = chunkTexts.push(chunk) - 1;
    counts.clear();
    length = 0;
    await forEachTokenOfChunk(chunk, count, pause);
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

export function pack(lists: readonly Uint8Array[]): Packed {
  const ends = new Uint32Array(lists.length);
  let length = 0;
  lists.forEach((list, i) => (ends[i] = length += list.length));
  const bytes = new Uint8Array(length);
  lists.forEach((list, i) => bytes.set(list, ends[i]! - list.length));
  return { bytes, ends };
}

/** List `i` of a packed row, as a view. */
export function listAt(packed: Packed, i: number): Uint8Array {
  return packed.bytes.subarray(i === 0 ? 0 : packed.ends[i - 1]!, packed.ends[i]!);
}
