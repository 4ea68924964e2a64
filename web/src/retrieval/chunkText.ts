// Cuts a text into sentence-aligned chunks for ranking; chunks live only for one search.
//
//   chunkText('Pricing', doc.text)        // chunks of at most 700 characters, ids "Pricing#0", …
//   chunkText(memorySource, callText, 600)
//   for (const text of readChunks(callText, 600)) if (text !== null) …   // the same texts, one at a time
//   readChunks(transcriptParts(entries), 600)                              // the text its parts make
//
// Every run of white space counts as one space and the text's ends are trimmed; a sentence ends at
// a space after ".", "!" or "?". A single sentence longer than the limit is kept whole rather than
// cut mid-sentence. The text is read in one pass: no collapsed copy of the whole text is made, so a
// call of a hundred megabytes costs its chunks and little more; read from its parts (a call's
// lines), not even the text itself is made.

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

/**
 * The sentences of the text the parts make one after another, each run of white space within one a
 * single space; null now and then within a long one. A sentence is a slice of its part when it
 * lies in one, else the join of slices of its parts (whole parts where it holds them whole), so
 * parts that are held anyway (a call's lines) are never copied into a text of their own.
 */
function* sentencesOf(parts: Iterable<string>): Generator<string | null> {
  let inSentence = false;
  /** The sentence's collapsed pieces before `from` of the part being read. */
  let pieces: string[] = [];
  /**
   * A run of white space after the sentence's last character, settled by what follows it: a
   * sentence's end, a space, or nothing when the text ends. "single": one space inside the part,
   * starting at `runStart` and still in the part's uncut slice; "cut": the pieces stop before it.
   */
  let run: 'none' | 'single' | 'cut' = 'none';
  let runStart = 0;
  let lastCode = 0;
  let read = 0;
  let step = READ_STEP;
  const take = (): string => {
    const whole = pieces.length === 1 ? pieces[0]! : pieces.join('');
    pieces = [];
    return whole;
  };
  for (const part of parts) {
    let from = 0;
    const cut = (end: number) => {
      if (end > from) pieces.push(end - from === part.length ? part : part.slice(from, end));
    };
    let at = 0;
    while (at < part.length) {
      if (read + at > step) {
        step = read + at + READ_STEP;
        yield null;
      }
      const code = part.charCodeAt(at);
      if (!isSpaceCode(code)) {
        if (run !== 'none') {
          if (endsSentence(lastCode)) {
            if (run === 'single') cut(runStart);
            yield take();
            inSentence = false;
          } else if (run === 'cut') {
            pieces.push(' ');
            from = at;
          }
          run = 'none';
        }
        if (!inSentence) {
          inSentence = true;
          from = at;
        }
        lastCode = code;
        at += 1;
        continue;
      }
      let end = at + 1;
      while (end < part.length && isSpaceCode(part.charCodeAt(end))) end += 1;
      // White space before the first sentence is skipped, and after the last one trimmed.
      if (inSentence && run === 'none') {
        if (end === at + 1 && code === 32 && end < part.length) {
          run = 'single';
          runStart = at;
        } else {
          cut(at);
          run = 'cut';
        }
      }
      at = end;
    }
    if (inSentence && run === 'none') cut(part.length);
    read += part.length;
  }
  if (inSentence) yield take();
}

/**
 * The chunks' texts in order, each made when asked for, and now and then a null while a long
 * stretch of the text is read, for a reader on the page thread to hand it back.
 */
export function* readChunks(text: string | Iterable<string>, longest = DOC_CHUNK_LENGTH): Generator<string | null> {
  let current = '';
  for (const sentence of sentencesOf(typeof text === 'string' ? [text] : text)) {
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
