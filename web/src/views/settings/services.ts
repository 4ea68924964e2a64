// What the settings need of the providers and the secret store, as one object so tests pass fakes.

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
  ollamaPing(): Promise<boolean>;
  ollamaListModels(): Promise<string[]>;
  getOllamaModel(): string;
  setOllamaModel(name: string): void;
  /** True while either chosen provider is the hosted service. */
  needsHostedSession(): boolean;
  ensureSession(): Promise<unknown>;
}

