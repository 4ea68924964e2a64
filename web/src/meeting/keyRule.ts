// Which provider choices need the user's own key, and which need the hosted session token.
//
//   keyRequired('proxy', 'groq');   // true: speech still goes to Groq with the key
//   keyRequired('ollama', 'local'); // false: nothing leaves the machine

import type { LlmProviderId, SttProviderId } from '../types';

/** Only Groq takes the user's key; either channel of work going there needs it. */
export function keyRequired(llmProviderId: string, sttProviderId: string): boolean {
  return llmProviderId === ('groq' satisfies LlmProviderId) || sttProviderId === ('groq' satisfies SttProviderId);
}

/** A key of blanks counts as none. */
export function missingKey(apiKey: string, llmProviderId: string, sttProviderId: string): boolean {
  return apiKey.trim() === '' && keyRequired(llmProviderId, sttProviderId);
}
