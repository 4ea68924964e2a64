// The secret store's page side: the move out of page storage, failures, and memory-only browsers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../testing/fakeShell';

type Secrets = typeof import('./secrets');

const KEY = 'Quillory.groqKey';
let secrets: Secrets;
let shell: FakeShell | undefined;

// A fresh module is a fresh page: the memory secret map starts empty.
beforeEach(async () => {
  vi.resetModules();
  secrets = await import('./secrets');
  localStorage.clear();
});
afterEach(() => shell?.remove());

/** A shell whose secret store is a map, so reads see what writes left. */
function installStoreShell(): { shell: FakeShell; store: Map<string, string> } {
  const store = new Map<string, string>();
  const installed = installFakeShell();
  installed.answer('secret_get', ({ name }) => store.get(String(name)) ?? null);
  installed.answer('secret_set', ({ name, value }) => {
    store.set(String(name), String(value));
    return null;
  });
  installed.answer('secret_delete', ({ name }) => {
    store.delete(String(name));
    return null;
  });
  shell = installed;
  return { shell: installed, store };
}

describe('in the desktop shell', () => {
  it('moves a value left in page storage into the store on first read', async () => {
    const { shell, store } = installStoreShell();
    localStorage.setItem(KEY, 'gsk_old');
    await expect(secrets.readSecret(KEY)).resolves.toBe('gsk_old');
    expect(store.get(KEY)).toBe('gsk_old');
    expect(localStorage.getItem(KEY)).toBeNull();

    await expect(secrets.readSecret(KEY)).resolves.toBe('gsk_old');
    expect(shell.callsTo('secret_set')).toHaveLength(1);
  });

  it('keeps the page-storage value for a later move when the store refuses it', async () => {
    const { shell, store } = installStoreShell();
    localStorage.setItem(KEY, 'gsk_old');
    shell.fail('secret_set', 'credential store locked');
    await expect(secrets.readSecret(KEY)).resolves.toBe('gsk_old');
    expect(localStorage.getItem(KEY)).toBe('gsk_old');

    shell.answer('secret_set', ({ name, value }) => store.set(String(name), String(value)) && null);
    await expect(secrets.readSecret(KEY)).resolves.toBe('gsk_old');
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('reads a failing store as absent and leaves page storage alone', async () => {
    const { shell } = installStoreShell();
    localStorage.setItem(KEY, 'gsk_old');
    shell.fail('secret_get', 'no Secret Service');
    await expect(secrets.readSecret(KEY)).resolves.toBeNull();
    expect(localStorage.getItem(KEY)).toBe('gsk_old');
    expect(shell.callsTo('secret_set')).toHaveLength(0);
  });

  it('yields a stored empty text, not null', async () => {
    const { store } = installStoreShell();
    store.set(KEY, '');
    localStorage.setItem(KEY, 'gsk_stale');
    await expect(secrets.readSecret(KEY)).resolves.toBe('');
  });

  it('writes, reads back, deletes, and reads null', async () => {
    installStoreShell();
    localStorage.setItem(KEY, 'gsk_stale');
    await secrets.writeSecret(KEY, 'gsk_new');
    expect(localStorage.getItem(KEY)).toBeNull();
    await expect(secrets.readSecret(KEY)).resolves.toBe('gsk_new');
    await secrets.deleteSecret(KEY);
    await expect(secrets.readSecret(KEY)).resolves.toBeNull();
    await expect(secrets.deleteSecret('Quillory.sessionToken')).resolves.toBeUndefined();
  });

  it.each([
    ['writeSecret', 'secret_set', () => secrets.writeSecret(KEY, 'gsk_new')],
    ['deleteSecret', 'secret_delete', () => secrets.deleteSecret(KEY)],
  ])('%s rejects with the store text and leaves page storage as it was', async (_name, cmd, act) => {
    const { shell } = installStoreShell();
    localStorage.setItem(KEY, 'gsk_old');
    shell.fail(cmd, 'secret_set: credential store failed: locked');
    await expect(act()).rejects.toHaveProperty('message', 'secret_set: credential store failed: locked');
    expect(localStorage.getItem(KEY)).toBe('gsk_old');
  });
});

describe('in an ordinary browser', () => {
  it('moves a page-storage value into memory, never back to page storage', async () => {
    localStorage.setItem(KEY, 'gsk_old');
    await expect(secrets.readSecret(KEY)).resolves.toBe('gsk_old');
    expect(localStorage.getItem(KEY)).toBeNull();
    await expect(secrets.readSecret(KEY)).resolves.toBe('gsk_old');

    await secrets.writeSecret(KEY, 'gsk_new');
    await expect(secrets.readSecret(KEY)).resolves.toBe('gsk_new');
    expect(localStorage.length).toBe(0);
  });

  it('forgets written secrets with the page', async () => {
    await secrets.writeSecret(KEY, 'gsk_new');
    vi.resetModules();
    const reloaded: Secrets = await import('./secrets');
    await expect(reloaded.readSecret(KEY)).resolves.toBeNull();
  });

  it('deletes from memory and page storage; an unknown name reads null', async () => {
    await secrets.writeSecret(KEY, 'gsk_new');
    localStorage.setItem(KEY, 'gsk_stale');
    await secrets.deleteSecret(KEY);
    expect(localStorage.getItem(KEY)).toBeNull();
    await expect(secrets.readSecret(KEY)).resolves.toBeNull();
    await expect(secrets.readSecret('Quillory.sessionToken')).resolves.toBeNull();
  });
});
