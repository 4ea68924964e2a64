// The vocabulary prompt sent with every segment: the user's glossary and the tail of the transcript.
//
//   vocabularyPrompt('Quillory, Acme', entries);   // "Quillory, Acme. You: … Them: …" (≤ 780 chars)
//   vocabularyPrompt('', []);                      // undefined: no prompt at all

import type { TranscriptEntry } from '../types';
import { transcriptText } from './entries';

const TAIL_CHARS = 260;
const PROMPT_CHARS = 780;

/** Bounded however long the call runs; undefined when there is nothing to say. */
export function vocabularyPrompt(glossary: string, entries: readonly TranscriptEntry[]): string | undefined {
  const tail = transcriptText(entries).replace(/\s+/g, ' ').trim().slice(-TAIL_CHARS);
  const parts = [glossary.trim(), tail].filter((part) => part !== '');
  const prompt = parts.join('. ').slice(-PROMPT_CHARS);
  return prompt === '' ? undefined : prompt;
}
