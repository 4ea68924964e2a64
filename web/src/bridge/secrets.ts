// The pages' two secrets: the shell's credential store on the desktop, page memory in a browser.
//
// A secret is named by the page-storage key it once lived under (`Quillory.groqKey`,
// `Quillory.sessionToken`). A value still found there is moved out on first read and the key removed;
// no secret is ever written to page storage.

import { pageStorage, readText } from '../lib/storage';
import type { GROQ_KEY_SECRET, SESSION_TOKEN_SECRET } from '../lib/storageKeys';
import { hasShell, invokeShell } from './shell';

export type SecretName = typeof GROQ_KEY_SECRET | typeof SESSION_TOKEN_SECRET | (string & {});

const memorySecrets = new Map<string, string>();

function removeFromPageStorage(name: string): void {
  try {
    pageStorage()?.removeItem(name);
  } catch {
    // A store that cannot be reached holds nothing to remove.
  }
}

/** The secret's value, or null when none is stored or the store cannot be read. Never rejects. */
export async function readSecret(name: SecretName): Promise<string | null> {
  if (!hasShell()) return readMemorySecret(name);
  let stored: unknown;
  try {
    stored = await invokeShell('secret_get', { name });
  } catch {
    return null;
  }
  if (typeof stored === 'string') return stored;
  const legacy = readText(pageStorage(), name);
  if (legacy === null) return null;
  try {
    await invokeShell('secret_set', { name, value: legacy });
    removeFromPageStorage(name);
  } catch {
    // Left in page storage so that a later read moves it.
  }
  return legacy;
}

function readMemorySecret(name: string): string | null {
  const held = memorySecrets.get(name);
  if (held !== undefined) return held;
  const legacy = readText(pageStorage(), name);
  if (legacy === null) return null;
  memorySecrets.set(name, legacy);
  removeFromPageStorage(name);
  return legacy;
}

/** Rejects with the store's error text; page storage is then left as it was. */
export async function writeSecret(name: SecretName, value: string): Promise<void> {
  if (!hasShell()) {
    memorySecrets.set(name, value);
    removeFromPageStorage(name);
    return;
  }
  await invokeShell('secret_set', { name, value });
  removeFromPageStorage(name);
}

/** Deleting a name that holds nothing succeeds; rejects with the store's error text. */
export async function deleteSecret(name: SecretName): Promise<void> {
  if (!hasShell()) {
    memorySecrets.delete(name);
    removeFromPageStorage(name);
    return;
  }
  await invokeShell('secret_delete', { name });
  removeFromPageStorage(name);
}
