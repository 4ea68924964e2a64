// Sample-exact cuts of the segmenter, from timelines written in milliseconds.
import { describe, expect, it } from 'vitest';
import { SpeechCutter, blockRms, cutLimits } from './speechCutter';

const BLOCK = 128;
const SAMPLES_PER_MS = 16;
const LOUD = 0.5;
const QUIET = 0.001;

type Stretch = [level: number, ms: number];

interface Cut {
  /** Samples pushed in all when the cut fell. */
  at: number;
  length: number;
}

// The level of each block is whatever the timeline says, read back from its first sample.
const levelOfFirstSample = (block: Float32Array) => block[0];

function run(timeline: Stretch[], cutter = new SpeechCutter(cutLimits(10_000, 700), levelOfFirstSample)): Cut[] {
  const cuts: Cut[] = [];
  let pushed = 0;
  for (const [level, ms] of timeline) {
    const blocks = (ms * SAMPLES_PER_MS) / BLOCK;
    if (!Number.isInteger(blocks)) throw new Error(`${ms} ms is not whole blocks`);
    for (let b = 0; b < blocks; b++) {
      pushed += BLOCK;
      const { segment } = cutter.push(new Float32Array(BLOCK).fill(level));
      if (segment) cuts.push({ at: pushed, length: segment.length });
    }
  }
  return cuts;
}

describe('SpeechCutter with 10 s segments and a 700 ms pause', () => {
  it.each<[string, Stretch[], Cut[]]>([
    ['a loud first block then quiet: the shortest segment', [[LOUD, 8], [QUIET, 3000]], [{ at: 19_328, length: 19_328 }]],
    ['an utterance shorter than 1.2 s waits for more than 1.2 s', [[LOUD, 296], [QUIET, 2000]], [{ at: 19_328, length: 19_328 }]],
    ['a pause cuts at its 88th quiet block', [[LOUD, 2000], [QUIET, 1000]], [{ at: 43_264, length: 43_264 }]],
    ['a pause of 87 blocks does not cut', [[LOUD, 1000], [QUIET, 696], [LOUD, 1000], [QUIET, 1000]], [{ at: 54_400, length: 54_400 }]],
    ['steady speech is cut back to back at 160,128 samples', [[LOUD, 25_000]], [{ at: 160_128, length: 160_128 }, { at: 320_256, length: 160_128 }]],
    ['quiet throughout yields nothing', [[QUIET, 25_000]], []],
    ['a level of exactly 0.02 is not speech', [[0.02, 25_000]], []],
    ['long quiet keeps only its last 0.4 s before the next utterance', [[QUIET, 11_000], [LOUD, 1000], [QUIET, 1000]], [{ at: 203_264, length: 33_664 }]],
    ['a sentence 7 s after the last cut stays whole, 0.4 s of quiet before it', [[QUIET, 7000], [LOUD, 3000], [QUIET, 2000]], [{ at: 171_264, length: 65_664 }]],
    ['quiet after speech is kept as it was', [[LOUD, 1000], [QUIET, 600], [LOUD, 1000], [QUIET, 1000]], [{ at: 52_864, length: 52_864 }]],
    ['speech then a long pause: one cut, then the quiet tail is dropped', [[LOUD, 3000], [QUIET, 12_000]], [{ at: 59_264, length: 59_264 }]],
  ])('%s', (_label, timeline, cuts) => {
    expect(run(timeline)).toEqual(cuts);
  });

  it('loses and repeats no sample between consecutive segments', () => {
    const cutter = new SpeechCutter(cutLimits(10_000, 700));
    const blockValue = (b: number) => ((b % 100) + 10) / 256;
    const blocks = 3 * 1251;
    const received: number[] = [];
    for (let b = 0; b < blocks; b++) {
      const { segment } = cutter.push(new Float32Array(BLOCK).fill(blockValue(b)));
      if (segment) received.push(...segment.filter((_v, i) => i % BLOCK === 0));
    }
    const blockIds = received.map((v) => Math.round((v * 256) / 32_767) - 10);
    expect(blockIds).toEqual(Array.from({ length: blocks }, (_v, b) => b % 100));
  });

  it('discards the partial segment on reset', () => {
    const cutter = new SpeechCutter(cutLimits(10_000, 700), levelOfFirstSample);
    run([[LOUD, 1000]], cutter);
    cutter.reset();
    expect(run([[QUIET, 1000]], cutter)).toEqual([]);
  });

  it('reports each block level', () => {
    const cutter = new SpeechCutter(cutLimits(10_000, 700));
    expect(cutter.push(new Float32Array([0.5, -0.5, 0.5, -0.5])).level).toBe(0.5);
  });
});

describe('cutLimits', () => {
  it.each([
    [10_000, 700, { maxSamples: 160_000, silenceSamples: 11_200, minSamples: 19_200, leadInSamples: 6_400 }],
    [0, 0, { maxSamples: 0, silenceSamples: 0, minSamples: 19_200, leadInSamples: 6_400 }],
    [10.03125, 0.03125, { maxSamples: 161, silenceSamples: 1, minSamples: 19_200, leadInSamples: 6_400 }],
  ])('turns %d ms and %d ms into sample counts, a half rounding up', (intervalMs, silenceMs, limits) => {
    expect(cutLimits(intervalMs, silenceMs)).toEqual(limits);
  });
});

describe('blockRms', () => {
  it.each([
    [[], 0],
    [[0, 0], 0],
    [[1, -1], 1],
    [[0.6, 0.8, 0, 0], Math.sqrt(0.25)],
  ])('of %j is %d', (samples, rms) => {
    expect(blockRms(new Float32Array(samples))).toBeCloseTo(rms, 6);
  });
});
