// Indexing a call's text one chunk at a time: the chunks, counts and postings are those of the
// whole-text way (the text collapsed and split at once, each chunk tokenized whole), on texts at
// the edges that matter, and a long text hands the page thread back while it is indexed.
import { describe, expect, it } from 'vitest';
import { CALL_CHUNK_LENGTH, chunkText } from '../retrieval/chunkText';
import { tokenize } from '../retrieval/tokenize';
import { indexCall } from './memoryEncoding';

/** The whole text collapsed, split into sentences and gathered into chunks in one go. */
function wholeTextChunks(text: string): string[] {
  const flat = text.replace(/\s+/g, ' ').trim();
  if (flat === '') return [];
  const chunks: string[] = [];
  let current = '';
  for (const sentence of flat.split(/(?<=[.!?]) /)) {
    if (current !== '' && current.length + 1 + sentence.length > CALL_CHUNK_LENGTH) {
      chunks.push(current);
      current = '';
    }
    current = current === '' ? sentence : `${current} ${sentence}`;
  }
  if (current !== '') chunks.push(current);
  return chunks;
}

function varints(values: number[]): number[] {
  const bytes: number[] = [];
  for (let rest of values) {
    while (rest >= 0x80) {
      bytes.push((rest % 0x80) | 0x80);
      rest = Math.floor(rest / 0x80);
    }
    bytes.push(rest);
  }
  return bytes;
}

/** Each chunk's whole token list counted, postings listed per term in the order terms first occur. */
function wholeTextIndex(text: string) {
  const chunkTexts = wholeTextChunks(text);
  const lists = new Map<string, Array<[position: number, count: number, length: number]>>();
  let tokenCount = 0;
  chunkTexts.forEach((chunk, position) => {
    const tokens = tokenize(chunk);
    tokenCount += tokens.length;
    const counts = new Map<string, number>();
    for (const token of tokens) counts.set(token, (counts.get(token) ?? 0) + 1);
    for (const [term, count] of counts) lists.set(term, [...(lists.get(term) ?? []), [position, count, tokens.length]]);
  });
  const postings = [...lists].map(([term, list]): [string, number[]] => [
    term,
    varints([list.length, ...list.flatMap(([position, count, length], i) => [position - (i === 0 ? 0 : list[i - 1]![0]), count, length])]),
  ]);
  return { chunkTexts, chunkCount: chunkTexts.length, tokenCount, postings };
}

const sentence = (words: string, length: number) => `${words.repeat(Math.ceil(length / words.length)).slice(0, length - 1)}.`;
let everyCodeUnit = '';
for (let code = 0; code < 0x10000; code += 1) everyCodeUnit += `w${code % 7}${String.fromCharCode(code)}x${code % 5}. `;

const TEXTS: Array<[name: string, text: string]> = [
  ['empty', ''],
  ['white space alone', ' \n\t\u00a0\u2003\ufeff '],
  ['one word', 'pricing'],
  ['stop words and one-letter words alone', 'the a I of'],
  ['lines as a transcript joins them', 'You: What does it cost?\nThem: Forty a seat.\n\nYou:   and the   discount?  '],
  ['sentences filling a chunk exactly, then one character over', `${sentence('price plan ', 300)} ${sentence('offer team ', 299)} ${sentence('budget ', 300)} ${sentence('quarter ', 301)} ${sentence('seat ', 299)}`],
  ['a sentence longer than a chunk between short ones', `Short one. ${sentence('renewal contract ', 5_000)} Short two.`],
  ['one sentence of 300,000 characters over lines', Array.from({ length: 2_000 }, (_, i) => `Them: the price of seat ${i} and the discount`).join('\n')],
  ['a word in every chunk, many times in some', Array.from({ length: 300 }, (_, i) => `${'price '.repeat(i % 97)}offer number ${i}.`).join(' ')],
  ['sentence ends without a space after them', 'Version 3.5 ships.Fast? e.g. today!Yes. ok'],
  ['accents, dotted capitals, the Kelvin sign, emoji, other scripts', 'Café İstanbul \u212aelvin naïve 😀 résumé—ΣΑΣ 東京 met\u00a0Ünal. Ärger İİİ. \ud83d\ude00\ud83d'],
  ['every UTF-16 code unit between words', everyCodeUnit],
];

describe('indexCall', () => {
  it.each(TEXTS)('gives the whole-text chunks, counts and postings: %s', async (_name, text) => {
    const index = await indexCall(text);
    const whole = wholeTextIndex(text);
    expect(index.chunkTexts).toEqual(whole.chunkTexts);
    expect({ chunkCount: index.chunkCount, tokenCount: index.tokenCount }).toEqual({ chunkCount: whole.chunkCount, tokenCount: whole.tokenCount });
    expect([...index.postings].map(([term, bytes]) => [term, [...bytes]])).toEqual(whole.postings);
    // The knowledge search's chunker cuts the same text the same way.
    expect(chunkText('S', text, CALL_CHUNK_LENGTH).map((chunk) => chunk.text)).toEqual(whole.chunkTexts);
  });

  it('hands the page thread back while a call of one long sentence is indexed', async () => {
    const text = Array.from({ length: 200_000 }, (_, i) => `You: we talked about the price of seat ${i}`).join('\n');
    let turns = 0;
    const timer = setInterval(() => (turns += 1), 0);
    const index = await indexCall(text);
    clearInterval(timer);
    expect(index.chunkCount).toBe(1);
    expect(turns).toBeGreaterThan(1);
  });
});
