// Tests of the BM25 ranker against scores worked out by hand.
import { describe, expect, it } from 'vitest';
import type { TextChunk } from '../types';
import { rankChunks } from './bm25';

const chunk = (id: string, text: string): TextChunk => ({ id, source: id, text });

// Tokens: c0 = pricing plans start ten dollars (5; "at" is a stop word), c1 = enterprise pricing
// pricing (3), c2 = support hours (2). N = 3, avgdl = 10 / 3.
const corpus = [
  chunk('c0', 'Pricing plans start at ten dollars.'),
  chunk('c1', 'Enterprise pricing, pricing.'),
  chunk('c2', 'Support hours.'),
];

// idf(pricing) = ln(1 + (3 - 2 + 0.5) / (2 + 0.5)) = ln 1.6 = 0.4700036292
// c0: tf 1, dl 5: 1 + 1.5 × (0.25 + 0.75 × 5 / (10/3)) = 3.0625 → 0.47000 × 2.5 / 3.0625 = 0.3836764320
// c1: tf 2, dl 3: 2 + 1.5 × (0.25 + 0.75 × 0.9) = 3.3875 → 0.47000 × 5 / 3.3875 = 0.6937322941
const PRICING_C0 = 0.383676432;
const PRICING_C1 = 0.6937322941;
// idf(enterprise) = ln(1 + 2.5 / 1.5) = 0.9808292530; c1: 0.98083 × 2.5 / (1 + 1.3875) = 1.0270463383
const ENTERPRISE_C1 = 1.0270463383;

describe('rankChunks', () => {
  it('scores and orders chunks by Okapi BM25', () => {
    const ranked = rankChunks('pricing', corpus);
    expect(ranked.map((r) => r.chunk.id)).toEqual(['c1', 'c0']);
    expect(ranked[0]!.score).toBeCloseTo(PRICING_C1, 9);
    expect(ranked[1]!.score).toBeCloseTo(PRICING_C0, 9);
  });

  it('adds up every query token and leaves out chunks that share none', () => {
    const ranked = rankChunks('enterprise pricing', corpus);
    expect(ranked.map((r) => r.chunk.id)).toEqual(['c1', 'c0']);
    expect(ranked[0]!.score).toBeCloseTo(ENTERPRISE_C1 + PRICING_C1, 9);
  });

  it('counts a word named twice in the query twice', () => {
    const once = rankChunks('pricing', corpus)[0]!.score;
    const twice = rankChunks('pricing pricing', corpus)[0]!.score;
    expect(twice).toBeCloseTo(2 * once, 12);
  });

  it('returns at most the count asked for, four by default', () => {
    const many = Array.from({ length: 6 }, (_, i) => chunk(`m${i}`, `pricing note ${i}`));
    expect(rankChunks('pricing', many)).toHaveLength(4);
    expect(rankChunks('pricing', many, 3)).toHaveLength(3);
  });

  it('keeps the input order for equal scores', () => {
    const ties = [chunk('newer', 'pricing sheet'), chunk('older', 'pricing sheet'), chunk('other', 'hours')];
    expect(rankChunks('pricing', ties).map((r) => r.chunk.id)).toEqual(['newer', 'older']);
  });

  it('picks the same best results as a stable sort of every score, ties included', () => {
    const words = ['pricing', 'seat', 'plan', 'support', 'refund'];
    const many = Array.from({ length: 60 }, (_, i) =>
      chunk(`g${i}`, `${words[i % 5]} ${words[(i * 3) % 5]} ${words[(i * 7) % 5]} note`),
    );
    const inputOrder = (id: string) => many.findIndex((c) => c.id === id);
    const everyScore = rankChunks('pricing plan refund', many, many.length);
    const reference = [...everyScore].sort(
      (a, b) => b.score - a.score || inputOrder(a.chunk.id) - inputOrder(b.chunk.id),
    );
    for (const count of [1, 4, 7, 60]) {
      expect(rankChunks('pricing plan refund', many, count)).toEqual(reference.slice(0, count));
    }
  });

  it.each([
    ['no chunks', 'pricing', []],
    ['a query of stop words, single letters and accented words', 'the a x ü', corpus],
    ['a query no chunk shares', 'weather', corpus],
  ])('finds nothing for %s', (_name, query, chunks) => {
    expect(rankChunks(query, chunks)).toEqual([]);
  });

  it('ranks chunks that have no tokens without dividing by zero', () => {
    const ranked = rankChunks('pricing', [chunk('empty', 'the of a'), chunk('p', 'pricing')]);
    expect(ranked.map((r) => r.chunk.id)).toEqual(['p']);
    expect(Number.isFinite(ranked[0]!.score)).toBe(true);
  });
});
