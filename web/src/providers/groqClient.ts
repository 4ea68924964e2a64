// Groq's OpenAI-compatible API with the user's own key: transcription, chat and the key check.

import type { ChatMessage, ChatOptions } from '../types';
import { providerEnv } from './env';
import { completionText, memberOf, textField } from './replies';

export const GROQ_CHAT_MODEL = 'llama-3.3-70b-versatile';
export const GROQ_TRANSCRIPTION_MODEL = 'whisper-large-v3-turbo';
const PROMPT_LIMIT = 800;

/** The file name Groq sees; it tells the format from the extension. */
export function segmentFileName(type: string): string {
  if (type.includes('wav')) return 'chunk.wav';
  if (type.includes('ogg')) return 'chunk.ogg';
  return 'chunk.webm';
}

export async function groqTranscribe(segment: Blob, key: string, prompt?: string): Promise<string> {
  const { fetch, groqBase } = providerEnv();
  const form = new FormData();
  form.append('file', segment, segmentFileName(segment.type));
  form.append('model', GROQ_TRANSCRIPTION_MODEL);
  form.append('response_format', 'json');
  form.append('temperature', '0');
  form.append('language', 'en');
  const vocabulary = (prompt ?? '').trim();
  if (vocabulary !== '') form.append('prompt', vocabulary.slice(0, PROMPT_LIMIT));

  const reply = await fetch(`${groqBase}/audio/transcriptions`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${key}` },
    body: form,
  });
  if (!reply.ok) throw new Error(`Transcription failed (${reply.status}): ${await groqErrorDetail(reply)}`);
  return textField(await reply.json(), 'text');
}

export async function groqChat(messages: ChatMessage[], key: string, options: ChatOptions = {}): Promise<string> {
  const { fetch, groqBase } = providerEnv();
  const reply = await fetch(`${groqBase}/chat/completions`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${key}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({
      model: options.model ?? GROQ_CHAT_MODEL,
      messages,
      temperature: options.temperature ?? 0.3,
      max_tokens: options.maxTokens ?? 700,
    }),
  });
  if (!reply.ok) throw new Error(`Chat failed (${reply.status}): ${await groqErrorDetail(reply)}`);
  return completionText(await reply.json());
}

/** Whether Groq accepts the key; any failure counts as no. */
export async function groqVerifyKey(key: string): Promise<boolean> {
  const { fetch, groqBase } = providerEnv();
  try {
    const reply = await fetch(`${groqBase}/models`, { headers: { Authorization: `Bearer ${key}` } });
    return reply.ok;
  } catch {
    return false;
  }
}

/** Groq's own error message when the body carries one, else the body as JSON text, else the status text. */
export async function groqErrorDetail(reply: Response): Promise<string> {
  let body: unknown;
  try {
    body = await reply.json();
  } catch {
    return reply.statusText;
  }
  const message = memberOf(memberOf(body, 'error'), 'message');
  if (message !== undefined && message !== null) return String(message);
  return JSON.stringify(body);
}
