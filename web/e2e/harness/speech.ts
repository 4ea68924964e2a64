// Speech fixtures made at test time: espeak-ng phrases joined by exact pauses, as 48 kHz mono WAV.
//
//   const wav = await makeSpeechWav(['Hello there.', 'What is the price?'], { pauseMs: 1500 });
//   // 500 ms lead-in, phrase, 1.5 s pause, phrase, then 1 s of silence
//
// Chromium's fake microphone (with %noloop) repeats the file's last 10 ms forever, so every fixture
// ends in a second of silence. Files are cached by content under e2e/.out/fixtures.

import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rename, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { FIXTURE_DIR } from './paths';

const run = promisify(execFile);

export const FIXTURE_RATE = 48_000;
const TAIL_MS = 1_000;

export interface SpeechOptions {
  /** Silence between phrases. */
  pauseMs?: number;
  /** Silence before the first phrase. */
  leadMs?: number;
  /** An espeak-ng voice, e.g. "en-us" or "en-gb". */
  voice?: string;
  /** Words per minute. */
  speed?: number;
  /** Gain applied to the speech, in dB (negative is quieter). */
  gainDb?: number;
}

export async function makeSpeechWav(phrases: string[], options: SpeechOptions = {}): Promise<string> {
  const { pauseMs = 1_500, leadMs = 500, voice = 'en-us', speed = 160, gainDb = 0 } = options;
  const key = createHash('sha256')
    .update(JSON.stringify({ phrases, pauseMs, leadMs, voice, speed, gainDb, version: 1 }))
    .digest('hex')
    .slice(0, 16);
  const target = join(FIXTURE_DIR, `speech-${key}.wav`);
  if (existsSync(target)) return target;

  await mkdir(FIXTURE_DIR, { recursive: true });
  const work = await mkdtemp(join(FIXTURE_DIR, 'work-'));
  try {
    const pieces: string[] = [await silenceWav(work, 'lead', leadMs)];
    for (const [i, phrase] of phrases.entries()) {
      if (i > 0) pieces.push(await silenceWav(work, `pause-${i}`, pauseMs));
      pieces.push(await phraseWav(work, i, phrase, voice, speed, gainDb));
    }
    pieces.push(await silenceWav(work, 'tail', TAIL_MS));
    const joined = join(work, 'joined.wav');
    await run('sox', [...pieces, joined]);
    await rename(joined, target);
    return target;
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

/** Length of a WAV file in seconds, as sox reads it. */
export async function wavSeconds(path: string): Promise<number> {
  const { stdout } = await run('soxi', ['-D', path]);
  return Number(stdout.trim());
}

async function phraseWav(work: string, index: number, phrase: string, voice: string, speed: number, gainDb: number) {
  const raw = join(work, `phrase-${index}-raw.wav`);
  const out = join(work, `phrase-${index}.wav`);
  await run('espeak-ng', ['-v', voice, '-s', String(speed), '-w', raw, '--', phrase]);
  // espeak-ng leaves short silences at both ends; trimming them makes the pauses exact.
  await run('sox', [raw, '-r', String(FIXTURE_RATE), '-c', '1', '-b', '16', out, 'silence', '1', '0.01', '0.5%', 'reverse', 'silence', '1', '0.01', '0.5%', 'reverse', 'gain', String(gainDb)]);
  return out;
}

async function silenceWav(work: string, name: string, ms: number): Promise<string> {
  const out = join(work, `${name}.wav`);
  await run('sox', ['-n', '-r', String(FIXTURE_RATE), '-c', '1', '-b', '16', out, 'trim', '0', String(ms / 1000)]);
  return out;
}
