// The speech and chat providers: the tables, the user's choice, the three service clients and the brand.
export { BRAND, BUILT_IN_HOSTED_BASE } from './brand';
export { configureProviders, providerEnv } from './env';
export type { ProviderEnv } from './env';
export {
  LLM_PROVIDERS,
  STT_PROVIDERS,
  currentLlmProvider,
  currentSttProvider,
  setLlmProvider,
  setSttProvider,
  listLlmProviders,
  listSttProviders,
  selectHostedProviders,
  selectOwnKeyProviders,
  isHostedChat,
  needsHostedSession,
} from './registry';
export {
  GROQ_CHAT_MODEL,
  GROQ_TRANSCRIPTION_MODEL,
  groqChat,
  groqErrorDetail,
  groqTranscribe,
  groqVerifyKey,
  segmentFileName,
} from './groqClient';
export {
  DEFAULT_OLLAMA_MODEL,
  getOllamaModel,
  setOllamaModel,
  ollamaChat,
  ollamaListModels,
  ollamaPing,
  ollamaStatus,
  ollamaRefusal,
  onOllamaAccepts,
  type OllamaStatus,
} from './ollamaClient';
export { cloudAuthHeader, cloudBase, cloudChat, cloudHealth, cloudTranscribe, ensureSession } from './hostedClient';
