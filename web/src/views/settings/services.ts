// What the settings need of the providers and the secret store, as one object so tests pass fakes.

import type { OllamaStatus } from '../../providers/ollamaClient';

export interface SettingsServices {
  storage: Storage | null;
  readSecret(name: string): Promise<string | null>;
  writeSecret(name: string, value: string): Promise<void>;
  currentLlmProviderId(): string;
  currentSttProviderId(): string;
  setLlmProvider(id: string): void;
  setSttProvider(id: string): void;
  /** GET /models on Groq with the key; never fails, answers no instead. */
  verifyGroqKey(key: string): Promise<boolean>;
  /** The `verify` of the speech-to-text provider selected now. */
  verifySpeechProvider(key: string): Promise<boolean>;
  ollamaStatus(): Promise<OllamaStatus>;
  ollamaListModels(): Promise<string[]>;
  getOllamaModel(): string;
  setOllamaModel(name: string): void;
  /** True while either chosen provider is the hosted service. */
  needsHostedSession(): boolean;
  /** Whether the local whisper.cpp program and model are set up where the pages run. */
  localWhisperSetUp(): Promise<boolean>;
  /** The other participants are heard through the desktop's "System audio" input, not a share. */
  hearsSystemAudio: boolean;
  ensureSession(): Promise<unknown>;
}

