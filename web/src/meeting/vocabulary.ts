// The vocabulary prompt sent with every segment: the user's glossary and the tail of the transcript.
//
//   vocabularyPrompt('Quillory, Acme', entries);   // "Quillory, Acme. You: … Them: …" (≤ 780 chars)
//   vocabularyPrompt('', []);                      // undefined: no prompt at all

import type { TranscriptEntry } from '../types';
import { TimeOrder, transcriptLine } from './entries';

const TAIL_CHARS = 260;
const PROMPT_CHARS = 780;

// Every segment asks with the live list one append longer than the last time.
const liveOrder = new TimeOrder();

const collapse = (text: string) => text.replace(/\s+/g, ' ');

/**
 * The last `TAIL_CHARS` of the text form with white space collapsed and trimmed, read from the end:
 * only as many lines as that tail needs. A line that begins with a visible character ends any white
 * space run before it, so the collapsed lines behind it are the end of the whole collapsed text.
 */
function transcriptTail(ordered: readonly TranscriptEntry[]): string {
  let tail = '';
  for (let index = ordered.length - 1; index >= 0; index -= 1) {
    const line = transcriptLine(ordered[index]!);
    tail = index === ordered.length - 1 ? line : `${line}\n${tail}`;
    const collapsed = collapse(tail).trim();
    if (collapsed.length >= TAIL_CHARS && /^\S/.test(line)) return collapsed.slice(-TAIL_CHARS);
  }
  return collapse(tail).trim().slice(-TAIL_CHARS);
}

/** Bounded however long the call runs; undefined when there is nothing to say. */
export function vocabularyPrompt(glossary: string, entries: readonly TranscriptEntry[]): string | undefined {
  const tail = transcriptTail(liveOrder.of(entries));
  const parts = [glossary.trim(), tail].filter((part) => part !== '');
  const prompt = parts.join('. ').slice(-PROMPT_CHARS);
  return prompt === '' ? undefined : prompt;
}
