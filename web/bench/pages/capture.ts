// Benchmark page: the segmenter's per-block work, WAV encoding and base64 of segments, in the browser.
import { blobToBase64 } from '../../src/bridge/audio';
import { SpeechCutter, cutLimits } from '../../src/capture/speechCutter';
import { PCM_SAMPLE_RATE } from '../../src/capture/types';
import { encodeWav } from '../../src/capture/wav';

const BLOCK = 128;
const ROUNDS = 9;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function timed(rounds: number, work: () => unknown): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    await work();
    times.push(performance.now() - start);
  }
  return median(times);
}

/** Speech-like audio: 2 s bursts of noisy tone, 1 s pauses of faint noise. */
function talk(seconds: number): Float32Array[] {
  const blocks: Float32Array[] = [];
  let n = 0;
  for (let b = 0; b < (seconds * PCM_SAMPLE_RATE) / BLOCK; b++) {
    const block = new Float32Array(BLOCK);
    for (let i = 0; i < BLOCK; i++, n++) {
      const speaking = n % (3 * PCM_SAMPLE_RATE) < 2 * PCM_SAMPLE_RATE;
      const noise = Math.random() * 2 - 1;
      block[i] = speaking ? 0.3 * Math.sin(n / 7) + 0.05 * noise : 0.003 * noise;
    }
    blocks.push(block);
  }
  return blocks;
}

/** What PcmSegmenter does per block: the level, the cut tests, and at each cut the WAV file. */
function segment(blocks: Float32Array[]): { files: Blob[]; level: number } {
  const cutter = new SpeechCutter(cutLimits(10_000, 700));
  const files: Blob[] = [];
  let level = 0;
  for (const block of blocks) {
    const step = cutter.push(block);
    level = Math.min(1, step.level * 4);
    if (step.segment) files.push(encodeWav(step.segment, PCM_SAMPLE_RATE));
  }
  return { files, level };
}

function tenSecondSegment(): Int16Array {
  const samples = new Int16Array(160_128);
  for (let i = 0; i < samples.length; i++) samples[i] = Math.round(Math.sin(i / 9) * 12_000);
  return samples;
}

async function run() {
  const audioSeconds = 60;
  const blocks = talk(audioSeconds);
  const segmenterMs = await timed(ROUNDS, () => segment(blocks));
  const samples = tenSecondSegment();
  const segmentSeconds = samples.length / PCM_SAMPLE_RATE;
  const encodeMs = await timed(ROUNDS * 3, () => encodeWav(samples, PCM_SAMPLE_RATE));
  const wav = encodeWav(samples, PCM_SAMPLE_RATE);
  const base64Ms = await timed(ROUNDS * 3, () => blobToBase64(wav));
  return { audioSeconds, segmenterMs, segmentSeconds, encodeMs, base64Ms, userAgent: navigator.userAgent };
}

Object.assign(window, { captureBench: { run } });
