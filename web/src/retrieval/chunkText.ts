// Cuts a text into sentence-aligned chunks for ranking; chunks live only for one search.
//
//   chunkText('Pricing', doc.text)        // chunks of at most 700 characters, ids "Pricing#0", …
//   chunkText(memorySource, callText, 600)
//   for (const text of readChunks(callText, 600)) if (text !== null) …   // the same texts, one at a time
//
// Every run of white space counts as one space and the text's ends are trimmed; a sentence ends at
// a space after ".", "!" or "?". A single sentence longer than the limit is kept whole rather than
// cut mid-sentence. The text is read in one pass: no collapsed copy of the whole text is made, so a
// call of a hundred megabytes costs its chunks and little more.

import type { TextChunk } from '../types';

export const DOC_CHUNK_LENGTH = 700;
export const CALL_CHUNK_LENGTH = 600;

/** Whether the code unit is white space as `\s` and `trim` know it. */
function isSpaceCode(code: number): boolean {
  if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 || code === 0x1680 || (code >= 0x2000 && code <= 0x200a) || code === 0x2028 || code === 0x2029 ||
    code === 0x202f || code === 0x205f || code === 0x3000 || code === 0xfeff
  );
}

const endsSentence = (code: number) => code === 46 || code === 33 || code === 63; // . ! ?

/** How far a long sentence is read before its reader hears of it (a null) and may hand the thread back. */
const READ_STEP = 1 << 16;

/** The text's sentences, each run of white space within one a single space; null now and then within a long one. */
function* sentencesOf(text: string): Generator<string | null> {
  /** Where the sentence being read starts, or -1 between sentences. */
  let start = -1;
  /** The sentence's collapsed pieces before `from`, kept only once a run of white space is not one space. */
  let pieces: string[] = [];
  let from = 0;
  const sentence = (end: number): string => {
    if (pieces.length === 0) return text.slice(start, end);
    pieces.push(text.slice(from, end));
    const whole = pieces.join('');
    pieces = [];
    return whole;
  };
  let at = 0;
  let step = READ_STEP;
  while (at < text.length) {
    if (at > step) {
      step = at + READ_STEP;
      yield null;
    }
    const code = text.charCodeAt(at);
    if (!isSpaceCode(code)) {
      if (start < 0) start = from = at;
      at += 1;
      continue;
    }
    let end = at + 1;
    while (end < text.length && isSpaceCode(text.charCodeAt(end))) end += 1;
    // White space before the first sentence is skipped, and after the last one trimmed.
    if (start >= 0 && end < text.length) {
      if (endsSentence(text.charCodeAt(at - 1))) {
        yield sentence(at);
        start = -1;
      } else if (end !== at + 1 || code !== 32) {
        pieces.push(text.slice(from, at), ' ');
        from = end;
      }
    }
    at = end;
  }
  if (start >= 0) yield sentence(trimmedEnd(text));
}

function trimmedEnd(text: string): number {
  let end = text.length;
  while (end > 0 && isSpaceCode(text.charCodeAt(end - 1))) end -= 1;
  return end;
}

/**
 * The chunks' texts in order, each made when asked for, and now and then a null while a long
 * stretch of the text is read, for a reader on the page thread to hand it back.
 */
export function* readChunks(text: string, longest = DOC_CHUNK_LENGTH): Generator<string | null> {
  let current = '';
  for (const sentence of sentencesOf(text)) {
    if (sentence === null) {
      yield null;
      continue;
    }
    if (current !== '' && current.length + 1 + sentence.length > longest) {
      yield current;
      current = '';
    }
    current = current === '' ? sentence : `${current} ${sentence}`;
  }
  if (current !== '') yield current;
}

export function chunkText(source: string, text: string, longest = DOC_CHUNK_LENGTH): TextChunk[] {
  const chunks: TextChunk[] = [];
  for (const chunk of readChunks(text, longest)) if (chunk !== null) chunks.push({ id: `${source}#${chunks.length}`, source, text: chunk });
  return chunks;
}
