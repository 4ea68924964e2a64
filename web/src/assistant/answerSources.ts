// The source names shown under an answer: each document once, best passage first, then the screen.
import type { GroundingItem } from '../types';

export const SCREEN_SOURCE = 'Screen';

export function answerSources(grounding: readonly GroundingItem[], screenText: string): string[] {
  const names = [...new Set(grounding.map((item) => item.source))];
  return screenText === '' ? names : [...names, SCREEN_SOURCE];
}
