// Realistic one-hour saved calls for storage tests and benchmarks: 1,000 entries of 8–25 words
// (about 166,000 characters), a 3 KB summary and a 1 KB follow-up, the same for the same seed.
//
//   const call = oneHourCall(Date.UTC(2026, 0, 5, 9), 7);   // title from its first entry, cut with "…"

import { sessionTitle } from '../src/history/callStore';
import type { SavedCall, TranscriptEntry } from '../src/types';

const WORDS = (
  'we the pricing plan seats renewal contract security review roadmap quarter budget launch team customer ' +
  'onboarding support ticket integration api latency dashboard report export invoice discount annual monthly ' +
  'migration database backup region compliance audit training rollout pilot feedback feature request priority ' +
  'deadline timeline owner action follow meeting agenda decision risk blocker dependency vendor partner legal ' +
  'procurement signature approval scope estimate sprint release bug fix test staging production incident ' +
  'latency uptime alert metric goal target revenue churn expansion upsell champion sponsor stakeholder demo'
).split(' ');

/** A small deterministic generator (mulberry32), so every run builds the same calls. */
function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function sentence(random: () => number, words: number): string {
  const picked = Array.from({ length: words }, () => WORDS[Math.floor(random() * WORDS.length)]!);
  const text = picked.join(' ');
  return `${text.charAt(0).toUpperCase()}${text.slice(1)}.`;
}

export const HOUR_ENTRIES = 1000;

export function oneHourCall(startedAt: number, seed: number): SavedCall {
  const random = generator(seed);
  const entries: TranscriptEntry[] = Array.from({ length: HOUR_ENTRIES }, (_, i) => {
    const t = startedAt + Math.round((i * 3_600_000) / HOUR_ENTRIES);
    return { id: `${t}-${i.toString(36)}`, t, speaker: random() < 0.5 ? 'You' : 'Them', text: sentence(random, 8 + Math.floor(random() * 18)) };
  });
  const paragraph = (length: number) => {
    let text = '';
    while (text.length < length) text += `- ${sentence(random, 12)}\n`;
    return text;
  };
  return {
    id: String(startedAt),
    startedAt,
    endedAt: startedAt + 3_600_000,
    profileId: 'sales',
    entries,
    summary: `## Summary\n${paragraph(3000)}`,
    followUp: `Hi all,\n\n${paragraph(1000)}`,
    title: sessionTitle(entries),
  };
}
