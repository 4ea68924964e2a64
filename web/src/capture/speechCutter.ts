// Where a channel's sample stream is cut into speech segments: a pure state machine fed blocks.
//
//   const cutter = new SpeechCutter(cutLimits(10_000, 700));
//   const { level, segment } = cutter.push(block); // segment: Int16Array at a cut, else null
//
// Cuts fall on block boundaries. Until a segment holds speech, only its last `leadInSamples` of quiet
// are kept; older quiet blocks are dropped. Once it holds speech, nothing is dropped until the cut, and
// a segment cut after speech is joined by the next one without a gap.

import { PCM_SAMPLE_RATE, PCM_SPEECH_LEVEL, QUIET_LEAD_IN_MS } from './types';
import { toPcm16 } from './wav';

export interface CutLimits {
  /** A stretch longer than this (in samples) is cut, or dropped when it held no speech. */
  maxSamples: number;
  /** A pause longer than this after speech ends a segment. */
  silenceSamples: number;
  /** No pause cut before more than this many samples are collected. */
  minSamples: number;
  /** Quiet kept in front of a segment's first speech. */
  leadInSamples: number;
}

/** Loudness of one block, compared with the speech level. */
export type BlockLevel = (block: Float32Array) => number;

export interface CutterStep {
  level: number;
  segment: Int16Array | null;
}

const MIN_SEGMENT_SECONDS = 1.2;

export function cutLimits(intervalMs: number, silenceMs: number): CutLimits {
  return {
    maxSamples: samplesIn(intervalMs),
    silenceSamples: samplesIn(silenceMs),
    minSamples: MIN_SEGMENT_SECONDS * PCM_SAMPLE_RATE,
    leadInSamples: samplesIn(QUIET_LEAD_IN_MS),
  };
}

// Math.round takes a half upward, as the limits require.
function samplesIn(ms: number): number {
  return Math.round((ms / 1000) * PCM_SAMPLE_RATE);
}

export function blockRms(block: Float32Array): number {
  if (block.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < block.length; i++) sum += block[i] * block[i];
  return Math.sqrt(sum / block.length);
}

export class SpeechCutter {
  // One step object for every block: read it before the next push.
  private readonly step: CutterStep = { level: 0, segment: null };
  private pending: Float32Array[] = [];
  private pendingSamples = 0;
  private lastSpeechSample = 0;
  private hadSpeech = false;

  constructor(
    private readonly limits: CutLimits,
    private readonly measure: BlockLevel = blockRms,
  ) {}

  /** The block's level and, at a cut, the segment; the same object each time, changed by the next push. */
  push(block: Float32Array): CutterStep {
    const level = this.measure(block);
    this.step.level = level;
    this.step.segment = null;
    this.pending.push(block);
    this.pendingSamples += block.length;
    if (level > PCM_SPEECH_LEVEL) {
      this.hadSpeech = true;
      this.lastSpeechSample = this.pendingSamples;
    }
    if (!this.hadSpeech) this.dropOldQuiet();
    const silence = this.pendingSamples - this.lastSpeechSample;
    const { maxSamples, silenceSamples, minSamples } = this.limits;
    if (this.hadSpeech && silence > silenceSamples && this.pendingSamples > minSamples) {
      this.step.segment = this.take();
    } else if (this.pendingSamples > maxSamples) {
      if (this.hadSpeech) this.step.segment = this.take();
      else this.reset();
    }
    return this.step;
  }

  /** Forgets the partial segment. */
  reset(): void {
    this.pending = [];
    this.pendingSamples = 0;
    this.lastSpeechSample = 0;
    this.hadSpeech = false;
  }

  // Before any speech, `lastSpeechSample` is 0 and stays so: only the count shrinks.
  private dropOldQuiet(): void {
    while (this.pendingSamples > this.limits.leadInSamples && this.pending.length > 0) {
      this.pendingSamples -= this.pending.shift()!.length;
    }
  }

  private take(): Int16Array {
    const samples = toPcm16(this.pending, this.pendingSamples);
    this.reset();
    return samples;
  }
}
