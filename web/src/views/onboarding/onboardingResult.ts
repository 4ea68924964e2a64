// What the onboarding card hands back, and the providers each choice stands for.

export type OnboardingResult = { path: 'cloud' } | { path: 'byok'; key: string };

export interface ProviderPreset {
  llm: string;
  stt: string;
}

/** The hosted service for both kinds without a key; Groq for both with the user's own key. */
export function providerPreset(result: OnboardingResult): ProviderPreset {
  return result.path === 'cloud' ? { llm: 'proxy', stt: 'proxy' } : { llm: 'groq', stt: 'groq' };
}

/** Progress of the OCR warm-up as the status line shows it. */
export function warmUpStatus(progress: number, status: string): string {
  return `Getting ready… ${status} ${Math.round(progress * 100)}%`;
}
