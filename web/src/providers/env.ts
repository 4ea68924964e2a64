// The collaborators of the provider clients: the network, page storage, the service addresses and
// the desktop bridge. Tests swap them with `configureProviders` instead of patching globals.
//
//   configureProviders({ fetch, storage: fakeStorage, groqBase: `${groq.origin}/openai/v1` });

import {
  blobToBase64,
  deleteSecret,
  readSecret,
  transcribeLocal,
  writeSecret,
} from '../bridge';
import { pageStorage, readText } from '../lib/storage';
import { isNetworkFailure, networkErrorText } from '../lib/plainErrors';
import { BUILT_IN_HOSTED_BASE } from './brand';

export interface ProviderEnv {
  fetch: typeof fetch;
  /** Null when the page may not use storage at all; reads then find nothing. */
  storage: Storage | null;
  /** Groq's OpenAI-compatible base, ending in /openai/v1. */
  groqBase: string;
  ollamaBase: string;
  /** The hosted service's base when `Quillory.proxyBase` holds none. */
  hostedBase: string;
  /** The origin of this page, the one a local server must be told to let in. */
  pageOrigin: string;
  readSecret(name: string): Promise<string | null>;
  writeSecret(name: string, value: string): Promise<void>;
  deleteSecret(name: string): Promise<void>;
  blobToBase64(blob: Blob): Promise<string>;
  transcribeLocal(segment: Blob): Promise<string>;
}

function buildSetting(value: string | undefined, fallback: string): string {
  return value ? value : fallback;
}

function defaultEnv(): ProviderEnv {
  return {
    fetch: (input, init) => globalThis.fetch(input, init),
    storage: pageStorage(),
    groqBase: buildSetting(import.meta.env?.VITE_GROQ_BASE, 'https://api.groq.com/openai/v1'),
    ollamaBase: buildSetting(import.meta.env?.VITE_OLLAMA_BASE, 'http://localhost:11434'),
    hostedBase: buildSetting(import.meta.env?.VITE_HOSTED_BASE, BUILT_IN_HOSTED_BASE),
    pageOrigin: globalThis.location?.origin ?? '',
    readSecret,
    writeSecret,
    deleteSecret,
    blobToBase64,
    transcribeLocal,
  };
}

let current: ProviderEnv | null = null;

export function providerEnv(): ProviderEnv {
  current ??= configureProviders({});
  return current;
}

/** Replaces some collaborators; the rest are the page's own. The held provider choice is read afresh. */
export function configureProviders(overrides: Partial<ProviderEnv>): ProviderEnv {
  const env = { ...defaultEnv(), ...overrides };
  current = { ...env, fetch: plainNetworkFailures(env.fetch) };
  return current;
}

// The platform's word for a request that got no reply ("Failed to fetch", "Load failed") says
// nothing to a person; the host it could not reach goes in front of it.
function plainNetworkFailures(send: typeof fetch): typeof fetch {
  if (plainFetches.has(send)) return send;
  const plain: typeof fetch = async (input, init) => {
    try {
      return await send(input, init);
    } catch (error) {
      if (!isNetworkFailure(error)) throw error;
      throw new Error(networkErrorText(requestHost(input), error));
    }
  };
  plainFetches.add(plain);
  return plain;
}

const plainFetches = new WeakSet<typeof fetch>();

function requestHost(input: Parameters<typeof fetch>[0]): string {
  const address = input instanceof Request ? input.url : String(input);
  try {
    return new URL(address).host;
  } catch {
    return 'the service';
  }
}

/** The stored text under a key; null when absent or when storage cannot be read. */
export function readStoredText(key: string): string | null {
  return readText(providerEnv().storage, key);
}

/** Throws what storage throws, so the caller can report a refused write. */
export function writeStoredText(key: string, value: string): void {
  providerEnv().storage?.setItem(key, value);
}
