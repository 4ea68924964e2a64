// @vitest-environment node
// Groq's client against the Groq stand-in: the exact form and body it sends and every failure text.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { GROQ_TEST_KEY } from '../../testing/groq';
import { startProviderHarness, type ProviderHarness } from '../../testing/providerHarness';
import { deadOrigin } from '../../testing/server';
import { makeWav } from '../../testing/testWav';
import { wavProblems } from '../../testing/wav';
import { configureProviders, providerEnv } from './env';
import { groqChat, groqTranscribe, groqVerifyKey } from './groqClient';

let harness: ProviderHarness;
beforeAll(async () => {
  harness = await startProviderHarness();
});
afterAll(() => harness.close());
beforeEach(() => harness.fresh());

const TRANSCRIPTIONS = '/openai/v1/audio/transcriptions';
const COMPLETIONS = '/openai/v1/chat/completions';
const wavSegment = () => new Blob([makeWav({ samples: 1600 })], { type: 'audio/wav' });
const messages = [
  { role: 'system' as const, content: 'Be brief.' },
  { role: 'user' as const, content: 'Hello?' },
];

describe('groqTranscribe', () => {
  it('sends the segment and the fixed fields as a multipart form, in order, and returns the trimmed text', async () => {
    harness.site.groq.queueReplies('transcribe', '  We shipped the beta.  ');

    const text = await groqTranscribe(wavSegment(), GROQ_TEST_KEY, '  Acme, Zephyr  ');

    expect(text).toBe('We shipped the beta.');
    const [request] = harness.site.groq.requestsTo(TRANSCRIPTIONS);
    expect(request.headers.authorization).toBe(`Bearer ${GROQ_TEST_KEY}`);
    expect(request.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    const form = request.form!;
    expect(form.parts.map((part) => part.name)).toEqual(['file', 'model', 'response_format', 'temperature', 'language', 'prompt']);
    expect(form.fields).toEqual({
      model: 'whisper-large-v3-turbo',
      response_format: 'json',
      temperature: '0',
      language: 'en',
      prompt: 'Acme, Zephyr',
    });
    expect(form.files.file.filename).toBe('chunk.wav');
    expect(wavProblems(form.files.file.data)).toEqual([]);
  });

  it.each([
    ['audio/wav', 'chunk.wav'],
    ['audio/webm;codecs=opus', 'chunk.webm'],
    ['audio/ogg;codecs=opus', 'chunk.ogg'],
    ['', 'chunk.webm'],
  ])('names a segment of type "%s" %s', async (type, fileName) => {
    await groqTranscribe(new Blob([new Uint8Array(8)], { type }), GROQ_TEST_KEY);
    expect(harness.site.groq.requests[0].form!.files.file.filename).toBe(fileName);
  });

  const longPrompt = `   ${'a'.repeat(850)}${'b'.repeat(50)}`;
  it.each([
    ['absent', undefined, undefined],
    ['only white space', ' \n\t ', undefined],
    ['900 characters after leading blanks', longPrompt, 'a'.repeat(800)],
  ])('sends a prompt that is %s as Groq expects', async (_case, prompt, sent) => {
    await groqTranscribe(wavSegment(), GROQ_TEST_KEY, prompt);
    expect(harness.site.groq.requests[0].form!.fields.prompt).toBe(sent);
  });

  it('reports a refused key with the status and Groq\'s message', async () => {
    await expect(groqTranscribe(wavSegment(), 'wrong-key')).rejects.toThrow('Transcription failed (401): Invalid API Key');
  });

  it('yields an empty text when the reply has none', async () => {
    harness.site.groq.failNext(200, { x_groq: { id: 'r' } });
    expect(await groqTranscribe(wavSegment(), GROQ_TEST_KEY)).toBe('');
  });
});

describe('groqChat', () => {
  it('sends the default model, temperature and token limit when the options give none', async () => {
    harness.site.groq.queueReplies('chat', '\n Ask about budget. \n');

    expect(await groqChat(messages, GROQ_TEST_KEY)).toBe('Ask about budget.');

    const [request] = harness.site.groq.requestsTo(COMPLETIONS);
    expect(request.headers.authorization).toBe(`Bearer ${GROQ_TEST_KEY}`);
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.body.toString()).toBe(
      JSON.stringify({ model: 'llama-3.3-70b-versatile', messages, temperature: 0.3, max_tokens: 700 }),
    );
  });

  it('passes the options it is given', async () => {
    await groqChat(messages, GROQ_TEST_KEY, { temperature: 0.4, maxTokens: 250, model: 'llama-3.1-8b-instant' });
    expect(harness.site.groq.requests[0].json).toEqual({ model: 'llama-3.1-8b-instant', messages, temperature: 0.4, max_tokens: 250 });
  });

  it.each([
    ['Groq\'s own message', { error: { message: 'Rate limit reached' } }, undefined, 'Chat failed (429): Rate limit reached'],
    ['the JSON text of a body without one', { error: { code: 'x' } }, undefined, 'Chat failed (429): {"error":{"code":"x"}}'],
    ['the status text of a body that is not JSON', '<html>busy</html>', 'Too Many Requests', 'Chat failed (429): Too Many Requests'],
  ])('reports a failed reply with %s', async (_case, body, statusText, message) => {
    harness.site.groq.failNext(429, body, { statusText });
    await expect(groqChat(messages, GROQ_TEST_KEY)).rejects.toThrow(new Error(message));
  });

  it('reports a refused key with status 401 and Groq\'s message', async () => {
    await expect(groqChat(messages, 'wrong')).rejects.toThrow(new Error('Chat failed (401): Invalid API Key'));
  });

  it.each([
    ['an empty choices list', { choices: [] }],
    ['a choice without a message', { choices: [{ index: 0 }] }],
    ['a null content', { choices: [{ message: { content: null } }] }],
  ])('yields an empty text for %s', async (_case, reply) => {
    harness.site.groq.failNext(200, reply);
    expect(await groqChat(messages, GROQ_TEST_KEY)).toBe('');
  });

  it('fails on a success reply that is not JSON', async () => {
    harness.site.groq.failNext(200, 'not json');
    await expect(groqChat(messages, GROQ_TEST_KEY)).rejects.toThrow(SyntaxError);
  });

  it('fails with a plain sentence before the platform\'s network error when the service cannot be reached', async () => {
    harness.site.groq.fail({ status: 0, drop: true });
    const host = new URL(harness.site.origin).host;
    await expect(groqChat(messages, GROQ_TEST_KEY)).rejects.toThrow(
      new Error(`Could not reach ${host}: the network request failed (fetch failed)`),
    );
  });
});

describe('groqVerifyKey', () => {
  it('answers whether Groq accepts the key, and no when it cannot be reached', async () => {
    expect(await groqVerifyKey(GROQ_TEST_KEY)).toBe(true);
    expect(await groqVerifyKey('gsk_wrong')).toBe(false);
    expect(harness.site.groq.requestsTo('/openai/v1/models').map((r) => r.method)).toEqual(['GET', 'GET']);

    configureProviders({ ...providerEnv(), groqBase: `${await deadOrigin()}/openai/v1` });
    expect(await groqVerifyKey(GROQ_TEST_KEY)).toBe(false);
  });
});
