// The pre-call brief task: a short Markdown brief on the person the user is about to meet, from
// what the user typed and the best-matching passages of their documents.
//
//   const brief = await preCallBrief({ name, company, notes }, apiKey.trim(), findProfile(profileId), material);

import { currentLlmProvider } from '../providers/registry';
import type { GroundingItem, MeetingProfile } from '../types';
import type { ChatRequest } from './tasks';

/** Each field exactly as typed, not trimmed. */
export interface BriefInput {
  name: string;
  company: string;
  notes: string;
}

function orElse(text: string, fallback: string): string {
  return text === '' ? fallback : text;
}

function materialBlock(material: readonly GroundingItem[]): string {
  if (material.length === 0) return '';
  const lines = material.map((item) => `- [${item.source}] ${item.text}`).join('\n');
  return `\n\nYour material (for "Your Relevant Assets" — cite source names):\n${lines}`;
}

export function briefRequest(input: BriefInput, profile: MeetingProfile, material: readonly GroundingItem[] = []): ChatRequest {
  const system =
    `Produce a concise pre-call brief in Markdown for a ${profile.name} call,\n` +
    'with exactly these sections:\n## Who\n## Likely Priorities\n## Your Relevant Assets\n## Suggested Opening\n' +
    'Base "Who" and "Likely Priorities" ONLY on the provided notes — if little is known, say so\n' +
    'plainly ("Limited info — confirm on the call"). Do not fabricate facts about the person or\n' +
    'company. Keep it to one screen.';
  const user =
    `Person: ${orElse(input.name, '(unknown)')}\n` +
    `Company: ${orElse(input.company, '(unknown)')}\n` +
    `Notes:\n${orElse(input.notes, '(none provided)')}` +
    materialBlock(material);
  return {
    messages: [
      { role: 'system', content: system },
      { role: 'user', content: user },
    ],
    options: { temperature: 0.3, maxTokens: 600 },
  };
}

export function preCallBrief(
  input: BriefInput,
  key: string,
  profile: MeetingProfile,
  material: readonly GroundingItem[] = [],
): Promise<string> {
  const { messages, options } = briefRequest(input, profile, material);
  return currentLlmProvider().chat(messages, key, options);
}
