// Who talks how much: word shares of "You" and everyone else, and the over-talking nudge.
//
//   talkRatio(entries);   // { you: 0.7, them: 0.3, youWords: 35, themWords: 15, overTalking: true }

import type { TranscriptEntry } from '../types';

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

export function talkRatio(entries: readonly TranscriptEntry[]): TalkRatio {
  let youWords = 0;
  let themWords = 0;
  for (const entry of entries) {
    if (entry.speaker === 'You') youWords += wordCount(entry.text);
    else themWords += wordCount(entry.text);
  }
  const total = youWords + themWords;
  const you = total === 0 ? 0 : youWords / total;
  const them = total === 0 ? 0 : themWords / total;
  return { you, them, youWords, themWords, overTalking: total >= 40 && you > 0.65 };
}

/** A share as a whole percentage, halves rounded up. */
export function percent(share: number): number {
  return Math.round(share * 100);
}
