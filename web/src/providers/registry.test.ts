// @vitest-environment node
// The provider tables, the held choice and its presets, and which providers route where.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { GROQ_TEST_KEY } from '../../testing/groq';
import { startProviderHarness, type ProviderHarness } from '../../testing/providerHarness';
import { makeWav } from '../../testing/testWav';
import { ensureSession } from './hostedClient';
import {
  currentLlmProvider,
  currentSttProvider,
  isHostedChat,
  listLlmProviders,
  listSttProviders,
  needsHostedSession,
  setLlmProvider,
  setSttProvider,
  selectHostedProviders,
  selectOwnKeyProviders,
} from './registry';

let harness: ProviderHarness;
beforeAll(async () => {
  harness = await startProviderHarness();
});
afterAll(() => harness.close());
beforeEach(() => harness.fresh());

describe('the provider tables', () => {
  it('list the providers in their fixed order with their names', () => {
    expect(listLlmProviders().map((p) => [p.id, p.name, p.local])).toEqual([
      ['groq', 'Groq (cloud)', false],
      ['ollama', 'Ollama (local)', true],
      ['proxy', 'Quillory Cloud (no key)', false],
    ]);
    expect(listSttProviders().map((p) => [p.id, p.name])).toEqual([
      ['groq', 'Groq Whisper'],
      ['local', 'Local whisper (offline)'],
      ['proxy', 'Quillory Cloud'],
    ]);
  });
});

describe('the held choice', () => {
  it('is Groq for both kinds when nothing is stored', () => {
    expect([currentLlmProvider().id, currentSttProvider().id, isHostedChat()]).toEqual(['groq', 'groq', false]);
  });

  it('resolves an unknown stored id to Groq and keeps it stored until a valid id is set', () => {
    harness.fresh({ 'Quillory.llmProvider': 'openai', 'Quillory.sttProvider': 'deepgram' });

    expect([currentLlmProvider().id, currentSttProvider().id, isHostedChat()]).toEqual(['groq', 'groq', false]);
    setLlmProvider('anthropic');
    setSttProvider('');
    expect(harness.storage.snapshot()).toEqual({ 'Quillory.llmProvider': 'openai', 'Quillory.sttProvider': 'deepgram' });

    setLlmProvider('ollama');
    expect(currentLlmProvider().id).toBe('ollama');
    expect(harness.storage.getItem('Quillory.llmProvider')).toBe('ollama');
  });

  it('is read from storage once, not at each use', () => {
    harness.fresh({ 'Quillory.llmProvider': 'proxy' });
    expect(isHostedChat()).toBe(true);
    harness.storage.setItem('Quillory.llmProvider', 'groq');
    expect(isHostedChat()).toBe(true);
  });

  it.each([
    ['selectHostedProviders', selectHostedProviders, 'proxy'],
    ['selectOwnKeyProviders', selectOwnKeyProviders, 'groq'],
  ])('%s stores %s under both keys', (_name, preset, id) => {
    harness.fresh({ 'Quillory.llmProvider': 'ollama', 'Quillory.sttProvider': 'local' });
    preset();
    expect(harness.storage.snapshot()).toEqual({ 'Quillory.llmProvider': id, 'Quillory.sttProvider': id });
    expect([currentLlmProvider().id, currentSttProvider().id]).toEqual([id, id]);
  });

  it.each([
    ['groq', 'groq', false],
    ['proxy', 'groq', true],
    ['groq', 'proxy', true],
    ['ollama', 'proxy', true],
    ['ollama', 'local', false],
  ])('with chat %s and speech %s needs a hosted session: %s', (llm, stt, needed) => {
    setLlmProvider(llm);
    setSttProvider(stt);
    expect(needsHostedSession()).toBe(needed);
  });
});

describe('the providers route to their services', () => {
  const messages = [{ role: 'user' as const, content: 'Hi' }];

  it('sends the chat of each provider to its own service, the key only to Groq', async () => {
    await ensureSession();
    harness.site.groq.queueReplies('chat', 'from groq');
    harness.site.ollama.queueReplies('chat', 'from ollama');
    harness.site.hosted.queueReplies('chat', 'from hosted');
    const replies: string[] = [];
    for (const id of ['groq', 'ollama', 'proxy']) {
      setLlmProvider(id);
      replies.push(await currentLlmProvider().chat(messages, GROQ_TEST_KEY, { temperature: 0.3, maxTokens: 300 }));
    }

    expect(replies).toEqual(['from groq', 'from ollama', 'from hosted']);
    const ollamaRequest = harness.site.ollama.requests[0];
    expect(ollamaRequest.json).toMatchObject({ model: 'llama3.2', temperature: 0.3, max_tokens: 300 });
    expect(ollamaRequest.headers.authorization).toBeUndefined();
    expect(harness.site.hosted.requestsTo('/v1/chat')[0].headers.authorization).not.toContain(GROQ_TEST_KEY);
  });

  it('lets the local speech provider verify any key and fail outside the desktop app', async () => {
    setSttProvider('local');
    const local = currentSttProvider();
    expect(await local.verify('')).toBe(true);
    expect(await local.verify('anything')).toBe(true);
    await expect(local.transcribe(new Blob([makeWav()], { type: 'audio/wav' }), GROQ_TEST_KEY, 'Acme')).rejects.toThrow(
      new Error('Local whisper is only available in the desktop app.'),
    );
    expect(harness.site.groq.requests).toEqual([]);
  });

  it('sends hosted transcription with the stored token and the prompt whole', async () => {
    setSttProvider('proxy');
    harness.secrets.values.set('Quillory.sessionToken', 'not-issued');
    await expect(currentSttProvider().transcribe(new Blob([makeWav()], { type: 'audio/wav' }), GROQ_TEST_KEY, ' x ')).rejects.toThrow();
    const [request] = harness.site.hosted.requests;
    expect(request.headers.authorization).toBe('Bearer not-issued');
    expect(request.json).toMatchObject({ prompt: ' x ' });
  });
});
