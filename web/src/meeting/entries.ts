// Transcript entries: making them as texts arrive, ordering them, and the transcript's text form.
//
//   const entry = makeEntry('Them', ' Hello there ');   // { id: '1718…-k3j9x2', t, speaker, text: 'Hello there' }
//   transcriptText([entry]);                            // "Them: Hello there"

import type { Speaker, TranscriptEntry } from '../types';

export interface EntryClock {
  now(): number;
  random(): number;
}

const systemClock: EntryClock = { now: () => Date.now(), random: () => Math.random() };

/** The creation time, "-", and up to six base-36 characters of a random fraction. */
export function entryId(clock: EntryClock = systemClock): string {
  return `${clock.now()}-${clock.random().toString(36).slice(2, 8)}`;
}

/** Built when the recognised text arrives, so `t` orders entries by arrival, not by speech. */
export function makeEntry(speaker: Speaker, text: string, clock: EntryClock = systemClock): TranscriptEntry {
  const id = entryId(clock);
  return { id, t: clock.now(), speaker, text: text.trim() };
}

/** A new list ordered by `t`; equal times keep their list order. */
export function sortEntries(entries: readonly TranscriptEntry[]): TranscriptEntry[] {
  return [...entries].sort((a, b) => a.t - b.t);
}

/** What every task, the vocabulary prompt and the notes read: "Speaker: text" lines by time. */
export function transcriptText(entries: readonly TranscriptEntry[]): string {
  return sortEntries(entries)
    .map((entry) => `${entry.speaker}: ${entry.text}`)
    .join('\n');
}

/** The texts of the last three entries in list order: what the coach and answer search with. */
export function recentQuery(entries: readonly TranscriptEntry[]): string {
  return entries
    .slice(-3)
    .map((entry) => entry.text)
    .join(' ')
    .trim();
}
