/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Groq's OpenAI-compatible API base, e.g. https://api.groq.com/openai/v1 */
  readonly VITE_GROQ_BASE?: string;
  /** The hosted service's built-in base address. */
  readonly VITE_HOSTED_BASE?: string;
  /** The local Ollama server. */
  readonly VITE_OLLAMA_BASE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
