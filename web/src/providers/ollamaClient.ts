// A local Ollama server: its model list, the chosen model, and chat through its OpenAI-compatible endpoint.

import type { ChatMessage, ChatOptions } from '../types';
import { providerEnv, readStoredText, writeStoredText } from './env';
import { completionText, memberOf } from './replies';
import { OLLAMA_MODEL_KEY } from '../lib/storageKeys';

export const DEFAULT_OLLAMA_MODEL = 'llama3.2';

/** The stored model name, an empty one included; the default when nothing is stored. */
export function getOllamaModel(): string {
  return readStoredText(OLLAMA_MODEL_KEY) ?? DEFAULT_OLLAMA_MODEL;
}

export function setOllamaModel(name: string): void {
  writeStoredText(OLLAMA_MODEL_KEY, name);
}

const PACKAGED_SCHEME = 'quillory:';

/**
 * What to do about an Ollama that turns this page's origin away: the desktop app's pages all come
 * from its own scheme; a page in a browser names the origin it was opened from.
 */
export function ollamaRefusal(): string {
  const { pageOrigin } = providerEnv();
  const allowed = pageOrigin.startsWith(PACKAGED_SCHEME) ? `${PACKAGED_SCHEME}//*` : pageOrigin;
  return `Ollama is running but refuses this app: start it with OLLAMA_ORIGINS=${allowed}`;
}

const acceptListeners = new Set<() => void>();

/**
 * Calls `listener` each time Ollama answers this app (its model list or a chat), so that a refusal
 * shown earlier can go; returns the function that stops it.
 */
export function onOllamaAccepts(listener: () => void): () => void {
  acceptListeners.add(listener);
  return () => acceptListeners.delete(listener);
}

function accepted(): void {
  for (const listener of [...acceptListeners]) listener();
}

/** Ready; running but turning this app's origin away (403); or no answer at all. */
export type OllamaStatus = 'ready' | 'refused' | 'unreachable';

export async function ollamaStatus(): Promise<OllamaStatus> {
  const { fetch, ollamaBase } = providerEnv();
  try {
    const reply = await fetch(`${ollamaBase}/api/tags`);
    if (reply.ok) {
      accepted();
      return 'ready';
    }
    return reply.status === 403 ? 'refused' : 'unreachable';
  } catch {
    return (await ollamaAnswers()) ? 'refused' : 'unreachable';
  }
}

/** Whether the server answers and lets this app in; any failure counts as no. */
export async function ollamaPing(): Promise<boolean> {
  return (await ollamaStatus()) === 'ready';
}

// Ollama refuses an origin it was not told of without the headers that let a page read the reply,
// so the page sees the same failure as when nothing listens. A request whose reply the page does
// not ask to read still succeeds whenever anything answers.
async function ollamaAnswers(): Promise<boolean> {
  const { fetch, ollamaBase } = providerEnv();
  try {
    await fetch(`${ollamaBase}/api/tags`, { mode: 'no-cors' });
    return true;
  } catch {
    return false;
  }
}

/** The installed models' names in the server's order; empty when the server cannot be asked. */
export async function ollamaListModels(): Promise<string[]> {
  const { fetch, ollamaBase } = providerEnv();
  try {
    const reply = await fetch(`${ollamaBase}/api/tags`);
    if (!reply.ok) return [];
    const models = memberOf(await reply.json(), 'models');
    if (!Array.isArray(models)) return [];
    return models.map((model) => memberOf(model, 'name')).filter((name): name is string => typeof name === 'string');
  } catch {
    return [];
  }
}

export async function ollamaChat(messages: ChatMessage[], options: ChatOptions = {}): Promise<string> {
  const { fetch, ollamaBase } = providerEnv();
  let reply: Response;
  try {
    reply = await fetch(`${ollamaBase}/v1/chat/completions`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        model: options.model ?? getOllamaModel(),
        messages,
        temperature: options.temperature ?? 0.3,
        max_tokens: options.maxTokens ?? 700,
        stream: false,
      }),
    });
  } catch (error) {
    if (await ollamaAnswers()) throw new Error(ollamaRefusal(), { cause: error });
    throw error;
  }
  if (reply.status === 403) throw new Error(ollamaRefusal());
  if (!reply.ok) throw new Error(`Ollama chat failed (${reply.status}): ${await bodyOrStatusText(reply)}`);
  const text = completionText(await reply.json());
  accepted();
  return text;
}

async function bodyOrStatusText(reply: Response): Promise<string> {
  try {
    return await reply.text();
  } catch {
    return reply.statusText;
  }
}
