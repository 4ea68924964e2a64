// Indexing a call's text one chunk at a time: the chunks, counts and postings are those of the
// whole-text way (the text collapsed and split at once, each chunk tokenized whole), on texts at
// the edges that matter, also when the text comes in parts (a call's lines, never joined), and a
// long text hands the page thread back while it is indexed.
import { describe, expect, it } from 'vitest';
import { transcriptParts, transcriptText } from '../meeting/entries';
import { CALL_CHUNK_LENGTH, chunkText } from '../retrieval/chunkText';
import { tokenize } from '../retrieval/tokenize';
import type { TranscriptEntry } from '../types';
import { indexCall, type CallIndex } from './memoryEncoding';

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

/** The text cut before and after every run of white space, and every few characters between. */
function cutAnywhere(text: string, every: number): string[] {
  const parts: string[] = [];
  let from = 0;
  for (let at = 1; at <= text.length; at += 1) {
    const edge = at === text.length || /\s/.test(text[at - 1]!) !== /\s/.test(text[at]!) || (at - from) % every === 0;
    if (!edge) continue;
    parts.push(text.slice(from, at));
    from = at;
  }
  return parts;
}

const line = (t: number, speaker: string, text: string): TranscriptEntry => ({ id: `${t}-x`, t, speaker: speaker as TranscriptEntry['speaker'], text });

const CALLS: Array<[name: string, entries: TranscriptEntry[]]> = [
  ['no lines', []],
  ['one line', [line(1, 'You', 'What does it cost?')]],
  ['lines out of time order, equal times in list order', [line(3, 'You', 'Third.'), line(1, 'Them', 'First'), line(1, 'You', 'second?'), line(2, 'Them', 'and then')]],
  ['empty and blank lines', [line(1, 'You', ''), line(2, 'Them', '   '), line(3, 'You', 'ok.'), line(4, 'Them', '\n\t')]],
  ['white space at the ends of lines and inside them', [line(1, 'You', '  so the  price '), line(2, 'Them', '\u00a0is forty.\n'), line(3, 'You', ' a\u2003seat ')]],
  ['speakers that are blank, spaced or end a sentence', [line(1, '', 'hello'), line(2, ' Them ', 'there'), line(3, 'Dr.', 'Yes!'), line(4, 'A B', '?')]],
  ['lines that fill a chunk exactly, then one over', Array.from({ length: 40 }, (_, i) => line(i, i % 2 ? 'Them' : 'You', `${'offer seat '.repeat(i + 20).trim()}.`))],
  ['one sentence over thousands of lines', Array.from({ length: 3_000 }, (_, i) => line(i, i % 2 ? 'Them' : 'You', `the price of seat ${i} and the discount`))],
];

const indexOf = (index: CallIndex) => ({ ...index, postings: [...index.postings].map(([term, bytes]) => [term, [...bytes]]) });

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

  it.each(TEXTS)('gives the same index from the text cut into parts anywhere: %s', async (_name, text) => {
    const whole = indexOf(await indexCall(text));
    for (const every of [1, 2, 7, 601]) expect(indexOf(await indexCall(cutAnywhere(text, every)))).toEqual(whole);
  });

  it.each(CALLS)('gives the joined transcript\'s index from the lines themselves: %s', async (_name, entries) => {
    const text = transcriptText(entries);
    expect([...transcriptParts(entries)].join('')).toBe(text);
    const fromLines = indexOf(await indexCall(transcriptParts(entries)));
    expect(fromLines).toEqual(indexOf(await indexCall(text)));
    expect(fromLines.postings).toEqual(wholeTextIndex(text).postings);
    expect(fromLines.chunkTexts).toEqual(wholeTextIndex(text).chunkTexts);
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
