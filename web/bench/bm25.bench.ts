// Benchmark of our BM25 against minisearch on the same corpora and queries, as ratios.
//
//   node --import tsx bench/bm25.bench.ts
//
// Both engines get the same tokens (our tokenizer), so the figures compare indexing and scoring
// alone. A ratio below 1 means ours is faster. "search" is what the product does per search:
// build the index and query it, since nothing is cached between searches.

import MiniSearch from 'minisearch';
import type { TextChunk } from '../src/types';
import { buildBm25Index, queryBm25Index, rankChunks } from '../src/retrieval/bm25';
import { tokenize } from '../src/retrieval/tokenize';

const CORPUS_SIZES = [1_000, 10_000];
const QUERY_COUNT = 50;
const RESULTS = 4;
const ROUNDS = 5;

/** A small deterministic generator, so every run ranks the same corpus. */
function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function vocabulary(size: number, random: () => number): string[] {
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  return Array.from({ length: size }, () => {
    const length = 3 + Math.floor(random() * 7);
    return Array.from({ length }, () => letters[Math.floor(random() * letters.length)]).join('');
  });
}

// Word frequencies fall off roughly as in natural text: a few words are everywhere.
function zipfWord(words: readonly string[], random: () => number): string {
  return words[Math.floor(words.length * random() ** 3)]!;
}

function sentence(words: readonly string[], random: () => number): string {
  const length = 8 + Math.floor(random() * 14);
  const body = Array.from({ length }, () => zipfWord(words, random)).join(' ');
  return `${body[0]!.toUpperCase()}${body.slice(1)}.`;
}

function corpus(size: number, words: readonly string[], random: () => number): TextChunk[] {
  return Array.from({ length: size }, (_, index) => {
    const text = Array.from({ length: 4 + Math.floor(random() * 5) }, () => sentence(words, random)).join(' ');
    return { id: `Doc${index % 50}#${index}`, source: `Doc${index % 50}`, text };
  });
}

function queries(words: readonly string[], random: () => number): string[] {
  return Array.from({ length: QUERY_COUNT }, () =>
    Array.from({ length: 3 + Math.floor(random() * 4) }, () => zipfWord(words, random)).join(' '),
  );
}

function miniSearchIndex(chunks: readonly TextChunk[]): MiniSearch<TextChunk> {
  const index = new MiniSearch<TextChunk>({ fields: ['text'], tokenize, processTerm: (term) => term });
  index.addAll(chunks);
  return index;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** Median time of each task over alternating rounds, so drift hits both alike. */
function timePair(ours: () => void, peer: () => void): { ours: number; peer: number } {
  ours();
  peer();
  const oursTimes: number[] = [];
  const peerTimes: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    let start = performance.now();
    ours();
    oursTimes.push(performance.now() - start);
    start = performance.now();
    peer();
    peerTimes.push(performance.now() - start);
  }
  return { ours: median(oursTimes), peer: median(peerTimes) };
}

function line(figure: string, times: { ours: number; peer: number }): string {
  return `bm25 ${figure}: ${(times.ours / times.peer).toFixed(2)}× minisearch`;
}

function runBm25Bench(print: (line: string) => void): void {
  const random = seededRandom(7);
  const words = vocabulary(5_000, random);
  for (const size of CORPUS_SIZES) {
    const chunks = corpus(size, words, random);
    const asked = queries(words, random);
    const label = `${size.toLocaleString('en')} chunks`;

    print(line(`indexing, ${label}`, timePair(() => buildBm25Index(chunks), () => miniSearchIndex(chunks))));

    const ours = buildBm25Index(chunks);
    const peer = miniSearchIndex(chunks);
    const queryTimes = timePair(
      () => asked.forEach((query) => queryBm25Index(ours, query, RESULTS)),
      () => asked.forEach((query) => peer.search(query).slice(0, RESULTS)),
    );
    print(line(`query on a built index, ${label}`, queryTimes));

    const fewer = asked.slice(0, 2);
    const searchTimes = timePair(
      () => fewer.forEach((query) => rankChunks(query, chunks, RESULTS)),
      () => fewer.forEach((query) => miniSearchIndex(chunks).search(query).slice(0, RESULTS)),
    );
    print(line(`search with indexing each time, ${label}`, searchTimes));
  }
}

runBm25Bench(console.log);
