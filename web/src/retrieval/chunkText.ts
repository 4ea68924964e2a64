// Cuts a text into sentence-aligned chunks for ranking; chunks live only for one search.
//
//   chunkText('Pricing', doc.text)        // chunks of at most 700 characters, ids "Pricing#0", …
//   chunkText(memorySource, callText, 600)
//
// A single sentence longer than the limit is kept whole rather than cut mid-sentence.

import type { TextChunk } from '../types';

export const DOC_CHUNK_LENGTH = 700;
export const CALL_CHUNK_LENGTH = 600;

const SENTENCE_BREAK = /(?<=[.!?]) /;

export function chunkText(source: string, text: string, longest = DOC_CHUNK_LENGTH): TextChunk[] {
  const flat = text.replace(/\s+/g, ' ').trim();
  if (flat === '') return [];

  const chunks: TextChunk[] = [];
  let current = '';
  const close = () => {
    const chunkText = current.trim();
    current = '';
    if (chunkText === '') return;
    chunks.push({ id: `${source}#${chunks.length}`, source, text: chunkText });
  };

  for (const sentence of flat.split(SENTENCE_BREAK)) {
    if (current.length + 1 + sentence.length > longest) close();
    current = current === '' ? sentence : `${current} ${sentence}`;
  }
  close();
  return chunks;
}
