// Who talks how much: word shares of "You" and everyone else, and the over-talking nudge.
//
//   talkRatio(entries);   // { you: 0.7, them: 0.3, youWords: 35, themWords: 15, overTalking: true }

import type { TranscriptEntry } from '../../types';
import { continuesList } from '../../meeting/entries';

export interface TalkRatio {
  you: number;
  them: number;
  youWords: number;
  themWords: number;
  overTalking: boolean;
}

export function wordCount(text: string): number {
  return text.split(/\s+/).filter((piece) => piece !== '').length;
}

// The coach pane asks at every render, mostly with the list one append longer than the last time:
// only the appended entries' words are counted then.
let counted: { entries: readonly TranscriptEntry[]; youWords: number; themWords: number } = {
  entries: [],
  youWords: 0,
  themWords: 0,
};

export function talkRatio(entries: readonly TranscriptEntry[]): TalkRatio {
  const resume = continuesList(counted.entries, entries);
  let youWords = resume ? counted.youWords : 0;
  let themWords = resume ? counted.themWords : 0;
  for (let index = resume ? counted.entries.length : 0; index < entries.length; index += 1) {
    const entry = entries[index]!;
    if (entry.speaker === 'You') youWords += wordCount(entry.text);
    else themWords += wordCount(entry.text);
  }
  counted = { entries, youWords, themWords };
  const total = youWords + themWords;
  const you = total === 0 ? 0 : youWords / total;
  const them = total === 0 ? 0 : themWords / total;
  return { you, them, youWords, themWords, overTalking: total >= 40 && you > 0.65 };
}

/** A share as a whole percentage, halves rounded up. */
export function percent(share: number): number {
  return Math.round(share * 100);
}
