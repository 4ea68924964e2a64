// Points the provider clients at the stand-in services, with a fresh page storage and secret store
// per test.
//
//   const harness = await startProviderHarness();    // in beforeAll
//   beforeEach(() => harness.fresh());
//   harness.site.groq.queueReplies('chat', 'Hi');

import { configureProviders } from '../src/providers/env';
import { createMemoryStorage, type MemoryStorage } from './memoryStorage';
import { startTestSite, type TestSite, type TestSiteOptions } from './server';

export interface MemorySecrets {
  values: Map<string, string>;
  /** Makes writeSecret and deleteSecret reject with this text; null lets them succeed again. */
  failWrites: string | null;
}

export interface ProviderHarness {
  site: TestSite;
  storage: MemoryStorage;
  secrets: MemorySecrets;
  /** New storage and secrets, the stand-ins reset, the clients pointed at them. */
  fresh(storedValues?: Record<string, string>): void;
  close(): Promise<void>;
}

export async function startProviderHarness(options: TestSiteOptions = {}): Promise<ProviderHarness> {
  const site = await startTestSite(options);
  const harness: ProviderHarness = {
    site,
    storage: createMemoryStorage(),
    secrets: { values: new Map(), failWrites: null },
    fresh(storedValues = {}) {
      site.reset();
      site.hosted.revokeTokens();
      harness.storage = createMemoryStorage(storedValues);
      const secrets: MemorySecrets = { values: new Map(), failWrites: null };
      harness.secrets = secrets;
      configureProviders({
        fetch: (input, init) => globalThis.fetch(input, init),
        storage: harness.storage,
        groqBase: `${site.origin}/groq/openai/v1`,
        ollamaBase: `${site.origin}/ollama`,
        hostedBase: `${site.origin}/hosted`,
        readSecret: async (name) => secrets.values.get(name) ?? null,
        writeSecret: async (name, value) => {
          if (secrets.failWrites !== null) throw new Error(secrets.failWrites);
          secrets.values.set(name, value);
        },
        deleteSecret: async (name) => {
          if (secrets.failWrites !== null) throw new Error(secrets.failWrites);
          secrets.values.delete(name);
        },
        blobToBase64: async (blob) => Buffer.from(await blob.arrayBuffer()).toString('base64'),
      });
    },
    close: () => site.close(),
  };
  harness.fresh();
  return harness;
}
