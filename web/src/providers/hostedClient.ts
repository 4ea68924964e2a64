// The product's hosted service: chat and transcription without a user key, under a session token
// that the pages obtain from the service and keep in the secret store.
//
// A token the service refuses (401 or 403) is forgotten, and a hosted request that finds no token
// obtains one first, so one refusal costs one request instead of the rest of the call.

import type { ChatMessage, ChatOptions } from '../types';
import { providerEnv, readStoredText, type ProviderEnv } from './env';
import { memberOf, textField } from './replies';
import { HOSTED_BASE_KEY, SESSION_TOKEN_SECRET } from '../lib/storageKeys';

/** `Quillory.proxyBase` when it holds a non-empty text, else the built-in base; read at each request. */
export function cloudBase(): string {
  const stored = readStoredText(HOSTED_BASE_KEY);
  return stored ? stored : providerEnv().hostedBase;
}

/**
 * The authorization header for a hosted request: the stored token, or one obtained first when none
 * is stored. A session that cannot be had gives no header: the service's reply then says why.
 */
export async function cloudAuthHeader(): Promise<Record<string, string>> {
  try {
    return { authorization: `Bearer ${await ensureSession()}` };
  } catch {
    return {};
  }
}

/** Whether the hosted service answers; any failure counts as no. */
export async function cloudHealth(): Promise<boolean> {
  try {
    return (await providerEnv().fetch(`${cloudBase()}/health`)).ok;
  } catch {
    return false;
  }
}

export async function cloudChat(messages: ChatMessage[], options: ChatOptions = {}): Promise<string> {
  const body: Record<string, unknown> = { messages };
  if (options.model !== undefined) body.model = options.model;
  if (options.temperature !== undefined) body.temperature = options.temperature;
  if (options.maxTokens !== undefined) body.max_tokens = options.maxTokens;
  const reply = await postWithSession('/v1/chat', body, 'Proxy chat failed');
  return textField(reply, 'content');
}

export async function cloudTranscribe(segment: Blob, prompt?: string): Promise<string> {
  const body: Record<string, unknown> = {
    audioBase64: await providerEnv().blobToBase64(segment),
    mime: segment.type,
  };
  if (prompt !== undefined) body.prompt = prompt;
  const reply = await postWithSession('/v1/transcribe', body, 'Proxy transcribe failed');
  return textField(reply, 'text');
}

/**
 * The stored session token, or a new one from the service, stored before it is returned. Callers that
 * ask while a session request is in flight share it, so a burst of requests makes one session.
 */
export function ensureSession(): Promise<string> {
  const env = providerEnv();
  if (pendingSession?.env === env) return pendingSession.token;
  const token = obtainSession(env).finally(() => {
    if (pendingSession?.token === token) pendingSession = null;
  });
  pendingSession = { env, token };
  return token;
}

let pendingSession: { env: ProviderEnv; token: Promise<string> } | null = null;

async function obtainSession(env: ProviderEnv): Promise<string> {
  const stored = await env.readSecret(SESSION_TOKEN_SECRET);
  if (stored) return stored;
  const reply = await env.fetch(`${cloudBase()}/auth/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: '{}',
  });
  const answer: unknown = await reply.json();
  const token = memberOf(answer, 'token');
  if (typeof token !== 'string' || token === '') {
    throw new Error(hostedError(answer) ?? `Session request failed (${reply.status}): no token in the reply`);
  }
  await env.writeSecret(SESSION_TOKEN_SECRET, token);
  return token;
}

async function postWithSession(path: string, body: Record<string, unknown>, failure: string): Promise<unknown> {
  const env = providerEnv();
  const auth = await cloudAuthHeader();
  const reply = await env.fetch(`${cloudBase()}${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...auth },
    body: JSON.stringify(body),
  });
  const answer = await lenientJson(reply);
  if (reply.ok) return answer;
  if (reply.status === 401 || reply.status === 403) await forgetRefusedToken(auth.authorization);
  throw new Error(hostedError(answer) ?? `${failure} (${reply.status})`);
}

// Only the token that was refused goes: one stored meanwhile by another request is left alone.
async function forgetRefusedToken(sentHeader: string | undefined): Promise<void> {
  if (sentHeader === undefined) return;
  const env = providerEnv();
  try {
    const stored = await env.readSecret(SESSION_TOKEN_SECRET);
    if (stored && sentHeader === `Bearer ${stored}`) await env.deleteSecret(SESSION_TOKEN_SECRET);
  } catch {
    // The request's own failure is what the user needs to see; a token left behind is refused again.
  }
}

// A body that is not JSON counts as an empty reply.
async function lenientJson(reply: Response): Promise<unknown> {
  try {
    const value: unknown = JSON.parse(await reply.text());
    return typeof value === 'object' && value !== null ? value : {};
  } catch {
    return {};
  }
}

function hostedError(answer: unknown): string | null {
  const error = memberOf(answer, 'error');
  return typeof error === 'string' && error.trim() !== '' ? error : null;
}
