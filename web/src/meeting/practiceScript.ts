// The practice call's scripted sales conversation and the sample document its questions are about.
//
//   for (const line of DEMO_SCRIPT) { await wait(line.delayMs); appendEntry(line.speaker, line.text); }
//
// The plan, prices and compliance claims are sample content: only the practice call reads them.

import type { Speaker } from '../types';

export interface DemoLine {
  speaker: Speaker;
  text: string;
  /** The wait before the line is added. */
  delayMs: number;
}

export const DEMO_SCRIPT: readonly DemoLine[] = [
  { speaker: 'Them', delayMs: 800, text: "Thanks for hopping on. So, we've been looking at a few tools to help our reps on calls." },
  {
    speaker: 'You',
    delayMs: 2_600,
    text: "Happy to be here. Tell me a bit about your team — how many reps, and what's the biggest gap right now?",
  },
  {
    speaker: 'Them',
    delayMs: 3_200,
    text: "We've got about twenty reps. Honestly the biggest issue is ramp time and consistency — newer reps freeze on objections.",
  },
  { speaker: 'You', delayMs: 2_600, text: "That's really common. When a rep freezes on an objection today, what happens?" },
  {
    speaker: 'Them',
    delayMs: 3_400,
    text: 'They usually fumble it or promise to follow up, and we lose momentum. Also, to be blunt, your pricing looked a little high versus a competitor we saw.',
  },
  {
    speaker: 'Them',
    delayMs: 2_600,
    text: "Can you tell me how much the Pro plan actually costs, and whether there's a discount for annual?",
  },
  { speaker: 'You', delayMs: 2_400, text: 'Great question — let me give you the exact numbers.' },
  { speaker: 'Them', delayMs: 2_800, text: 'And is our meeting data secure? Security review is part of our process.' },
  { speaker: 'You', delayMs: 2_400, text: 'Absolutely, security is a first-class concern for us. Let me walk you through it.' },
];

export const DEMO_DOC = {
  name: 'Demo — Pricing & Security',
  text:
    'Pricing: The Pro plan is $49 per seat per month. Annual billing includes a 20% discount.\n' +
    'Enterprise pricing is custom and includes SSO and onboarding.\n' +
    'Security: Quillory is SOC 2 Type II compliant. Meeting data is stored locally by default and\n' +
    'encrypted at rest with AES-256. We support single sign-on via SAML. No meeting content is used\n' +
    'to train models.',
} as const;

export const STATUS_DEMO_PLAYING = 'Demo call — playing…';
export const STATUS_DEMO_DONE = 'Demo done — try Ctrl+Enter (answer) or End & Summarize.';
