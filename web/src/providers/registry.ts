// The provider tables and the user's choice of one chat and one speech-to-text provider.
//
// The chosen ids are read from storage once and then held: an id no table has stays held (and
// stored) and resolves to Groq until a valid id is set.

import type { LlmProvider, SttProvider } from '../types';
import { cloudChat, cloudHealth, cloudTranscribe } from './hostedClient';
import { providerEnv, readStoredText, writeStoredText, type ProviderEnv } from './env';
import { groqChat, groqTranscribe, groqVerifyKey } from './groqClient';
import { getOllamaModel, ollamaChat, ollamaPing } from './ollamaClient';
import { LLM_PROVIDER_KEY, STT_PROVIDER_KEY } from '../lib/storageKeys';

export const LLM_PROVIDERS: readonly LlmProvider[] = [
  { id: 'groq', name: 'Groq (cloud)', local: false, chat: groqChat, verify: groqVerifyKey },
  {
    id: 'ollama',
    name: 'Ollama (local)',
    local: true,
    chat: (messages, _key, options) => ollamaChat(messages, { ...options, model: options?.model ?? getOllamaModel() }),
    verify: () => ollamaPing(),
  },
  {
    id: 'proxy',
    name: 'Quillory Cloud (no key)',
    local: false,
    chat: (messages, _key, options) => cloudChat(messages, options),
    verify: () => cloudHealth(),
  },
];

export const STT_PROVIDERS: readonly SttProvider[] = [
  { id: 'groq', name: 'Groq Whisper', transcribe: groqTranscribe, verify: groqVerifyKey },
  {
    id: 'local',
    name: 'Local whisper (offline)',
    transcribe: (segment) => providerEnv().transcribeLocal(segment),
    verify: async () => true,
  },
  {
    id: 'proxy',
    name: 'Quillory Cloud',
    transcribe: (segment, _key, prompt) => cloudTranscribe(segment, prompt),
    verify: () => cloudHealth(),
  },
];

let held: { env: ProviderEnv; llm: string; stt: string } | null = null;

function heldChoice(): { llm: string; stt: string } {
  const env = providerEnv();
  if (held?.env !== env) {
    held = { env, llm: readStoredText(LLM_PROVIDER_KEY) ?? 'groq', stt: readStoredText(STT_PROVIDER_KEY) ?? 'groq' };
  }
  return held;
}

export function currentLlmProvider(): LlmProvider {
  const id = heldChoice().llm;
  return LLM_PROVIDERS.find((provider) => provider.id === id) ?? LLM_PROVIDERS[0];
}

export function currentSttProvider(): SttProvider {
  const id = heldChoice().stt;
  return STT_PROVIDERS.find((provider) => provider.id === id) ?? STT_PROVIDERS[0];
}

/** Ids no table has are ignored. A refused storage write is thrown after the choice is held. */
export function setLlmProvider(id: string): void {
  if (!LLM_PROVIDERS.some((provider) => provider.id === id)) return;
  heldChoice().llm = id;
  writeStoredText(LLM_PROVIDER_KEY, id);
}

export function setSttProvider(id: string): void {
  if (!STT_PROVIDERS.some((provider) => provider.id === id)) return;
  heldChoice().stt = id;
  writeStoredText(STT_PROVIDER_KEY, id);
}

export function listLlmProviders(): readonly LlmProvider[] {
  return LLM_PROVIDERS;
}

export function listSttProviders(): readonly SttProvider[] {
  return STT_PROVIDERS;
}

/** Onboarding without a key: both kinds through the hosted service. */
export function selectHostedProviders(): void {
  setLlmProvider('proxy');
  setSttProvider('proxy');
}

/** Onboarding with the user's own Groq key. */
export function selectOwnKeyProviders(): void {
  setLlmProvider('groq');
  setSttProvider('groq');
}

export function isHostedChat(): boolean {
  return currentLlmProvider().id === 'proxy';
}

/** True while either chosen provider is the hosted one: then a session token must be obtained. */
export function needsHostedSession(): boolean {
  return isHostedChat() || currentSttProvider().id === 'proxy';
}
