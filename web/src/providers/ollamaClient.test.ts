// @vitest-environment node
// The Ollama client against the Ollama stand-in, and against an address where no server runs.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startProviderHarness, type ProviderHarness } from '../../testing/providerHarness';
import { deadOrigin } from '../../testing/server';
import { configureProviders, providerEnv } from './env';
import {
  getOllamaModel,
  ollamaChat,
  ollamaListModels,
  ollamaPing,
  ollamaRefusal,
  ollamaStatus,
  onOllamaAccepts,
  setOllamaModel,
} from './ollamaClient';

let harness: ProviderHarness;
beforeAll(async () => {
  harness = await startProviderHarness({ ollamaModels: ['llama3.2:latest', 'qwen2.5:7b'] });
});
afterAll(() => harness.close());
beforeEach(() => harness.fresh());

const messages = [{ role: 'user' as const, content: 'Hi' }];

describe('the Ollama model choice', () => {
  it('is llama3.2 until one is stored, and a stored empty name stays empty', () => {
    expect(getOllamaModel()).toBe('llama3.2');
    setOllamaModel('qwen2.5:7b');
    expect(harness.storage.getItem('Quillory.ollamaModel')).toBe('qwen2.5:7b');
    expect(getOllamaModel()).toBe('qwen2.5:7b');
    setOllamaModel('');
    expect(getOllamaModel()).toBe('');
  });
});

describe('ollamaChat', () => {
  it('sends the stored model, the defaults and stream false, and returns the trimmed reply', async () => {
    setOllamaModel('qwen2.5:7b');
    harness.site.ollama.queueReplies('chat', '  Local answer. ');

    expect(await ollamaChat(messages)).toBe('Local answer.');

    const [request] = harness.site.ollama.requestsTo('/v1/chat/completions');
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.headers.authorization).toBeUndefined();
    expect(request.body.toString()).toBe(
      JSON.stringify({ model: 'qwen2.5:7b', messages, temperature: 0.3, max_tokens: 700, stream: false }),
    );
  });

  it('reports a failed reply with the status and the whole body', async () => {
    setOllamaModel('mistral');
    await expect(ollamaChat(messages)).rejects.toThrow(
      new Error(
        'Ollama chat failed (404): {"error":{"message":"model \\"mistral\\" not found, try pulling it first","type":"api_error","param":null,"code":null}}',
      ),
    );
  });
});

describe('without an Ollama server', () => {
  beforeEach(async () => {
    configureProviders({ ...providerEnv(), ollamaBase: await deadOrigin() });
  });

  it('pings no and lists no models, without failing', async () => {
    expect(await ollamaPing()).toBe(false);
    expect(await ollamaListModels()).toEqual([]);
  });

  it('fails a chat with the platform\'s network error', async () => {
    await expect(ollamaChat(messages)).rejects.toThrow('fetch failed');
  });
});

describe('ollamaListModels', () => {
  it('lists the installed names in the server\'s order', async () => {
    expect(await ollamaPing()).toBe(true);
    expect(await ollamaListModels()).toEqual(['llama3.2:latest', 'qwen2.5:7b']);
  });

  it.each([
    ['a failed reply', 500, 'boom'],
    ['a reply without models', 200, {}],
    ['a reply that is not JSON', 200, 'nope'],
  ])('yields an empty list for %s', async (_case, status, body) => {
    harness.site.ollama.failNext(status, body);
    expect(await ollamaListModels()).toEqual([]);
  });
});

describe('an Ollama that refuses this app\'s origin', () => {
  it('is told apart from one that answers and from none at all, and a chat names the fix', async () => {
    expect(await ollamaStatus()).toBe('ready');
    harness.site.ollama.failAlways(403, '');
    expect(await ollamaStatus()).toBe('refused');
    await expect(ollamaChat(messages)).rejects.toThrow(new Error(ollamaRefusal()));
    harness.site.ollama.reset();
    harness.site.ollama.failNext(500, 'boom');
    expect(await ollamaStatus()).toBe('unreachable');
    configureProviders({ ...providerEnv(), ollamaBase: await deadOrigin() });
    expect(await ollamaStatus()).toBe('unreachable');
  });

  // A page from another origin cannot read a refusal: the request fails as if nothing answered,
  // while one that does not ask to read the reply goes through.
  it('is found refusing when only a reply the page may not read comes back', async () => {
    const modes: Array<RequestMode | undefined> = [];
    configureProviders({
      ...providerEnv(),
      fetch: async (_input, init) => {
        modes.push(init?.mode);
        if (init?.mode === 'no-cors') return new Response(null);
        throw new TypeError('Failed to fetch');
      },
    });
    expect(await ollamaStatus()).toBe('refused');
    await expect(ollamaChat(messages)).rejects.toThrow(new Error(ollamaRefusal()));
    expect(modes).toEqual([undefined, 'no-cors', undefined, 'no-cors']);
  });
});

describe('the advice on a refusal', () => {
  it.each([
    ['the desktop app', 'quillory://localhost', 'OLLAMA_ORIGINS=quillory://*'],
    ['a browser on a local port', 'http://127.0.0.1:1420', 'OLLAMA_ORIGINS=http://127.0.0.1:1420'],
    ['a browser on a site', 'https://notes.example.com', 'OLLAMA_ORIGINS=https://notes.example.com'],
  ])('names what lets %s in', async (_page, pageOrigin, setting) => {
    configureProviders({ ...providerEnv(), pageOrigin });
    harness.site.ollama.failAlways(403, '');
    await expect(ollamaChat(messages)).rejects.toThrow(
      new Error(`Ollama is running but refuses this app: start it with ${setting}`),
    );
  });
});

describe('onOllamaAccepts', () => {
  it('hears each reply that lets this app in, and nothing from a refusal or a failure, until stopped', async () => {
    let heard = 0;
    const stop = onOllamaAccepts(() => heard++);
    harness.site.ollama.failNext(403, '');
    await expect(ollamaChat(messages)).rejects.toThrow(ollamaRefusal());
    harness.site.ollama.failNext(500, 'boom');
    await expect(ollamaChat(messages)).rejects.toThrow('Ollama chat failed (500)');
    harness.site.ollama.failNext(403, '');
    expect(await ollamaStatus()).toBe('refused');
    expect(heard).toBe(0);

    await ollamaChat(messages);
    expect(await ollamaStatus()).toBe('ready');
    expect(heard).toBe(2);

    stop();
    await ollamaChat(messages);
    expect(heard).toBe(2);
  });
});
