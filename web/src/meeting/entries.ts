// Transcript entries: making them as texts arrive, ordering them, and the transcript's text form.
//
//   const entry = makeEntry('Them', ' Hello there ');   // { id: '1718…-k3j9x2', t, speaker, text: 'Hello there' }
//   transcriptText([entry]);                            // "Them: Hello there"
//   [...transcriptParts([entry])].join('') === transcriptText([entry]);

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

/**
 * Puts an entry into a list ordered by `t`, behind every entry of an equal or earlier time, as
 * `sortEntries` would. Entries arrive nearly in order, so the search starts from the end.
 */
export function insertByTime(ordered: TranscriptEntry[], entry: TranscriptEntry): void {
  let low = 0;
  let high = ordered.length;
  if (high === 0 || ordered[high - 1]!.t <= entry.t) {
    ordered.push(entry);
    return;
  }
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (ordered[middle]!.t <= entry.t) low = middle + 1;
    else high = middle;
  }
  ordered.splice(low, 0, entry);
}

/**
 * Whether `next` is `previous` with entries appended. A list is never changed once made and each
 * append makes a new list from the last, so its first and last entries tell a continuation.
 */
export function continuesList(previous: readonly TranscriptEntry[], next: readonly TranscriptEntry[]): boolean {
  if (next.length < previous.length) return false;
  if (previous.length === 0) return true;
  return next[0] === previous[0] && next[previous.length - 1] === previous[previous.length - 1];
}

/** `sortEntries` of a growing list, inserting only what was appended since the last call. */
export class TimeOrder {
  private source: readonly TranscriptEntry[] = [];
  private ordered: TranscriptEntry[] = [];

  of(list: readonly TranscriptEntry[]): readonly TranscriptEntry[] {
    if (list === this.source) return this.ordered;
    if (continuesList(this.source, list)) {
      for (let index = this.source.length; index < list.length; index += 1) insertByTime(this.ordered, list[index]!);
    } else {
      this.ordered = sortEntries(list);
    }
    this.source = list;
    return this.ordered;
  }
}

/** What every task, the vocabulary prompt and the notes read: "Speaker: text" lines by time. */
export function transcriptText(entries: readonly TranscriptEntry[]): string {
  return sortEntries(entries).map(transcriptLine).join('\n');
}

/**
 * The texts that `transcriptText` joins, one after another, without making the joined text: the
 * entries' own strings and the separators between them.
 */
export function* transcriptParts(entries: readonly TranscriptEntry[]): Generator<string> {
  let first = true;
  for (const entry of sortEntries(entries)) {
    if (!first) yield '\n';
    first = false;
    yield entry.speaker;
    yield ': ';
    yield entry.text;
  }
}

/** One entry as a line of `transcriptText`. */
export function transcriptLine(entry: TranscriptEntry): string {
  return `${entry.speaker}: ${entry.text}`;
}

/** The texts of the last three entries in list order: what the coach and answer search with. */
export function recentQuery(entries: readonly TranscriptEntry[]): string {
  return entries
    .slice(-3)
    .map((entry) => entry.text)
    .join(' ')
    .trim();
}
