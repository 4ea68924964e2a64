// @vitest-environment node
// The hosted client against the hosted stand-in: its bodies, its session token and its failures.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { HOSTED_REFUSED_TOKEN } from '../../testing/hosted';
import { startProviderHarness, type ProviderHarness } from '../../testing/providerHarness';
import { makeWav } from '../../testing/testWav';
import { cloudBase, cloudChat, cloudHealth, cloudTranscribe, ensureSession } from './hostedClient';

let harness: ProviderHarness;
beforeAll(async () => {
  harness = await startProviderHarness();
});
afterAll(() => harness.close());
beforeEach(() => harness.fresh());

const TOKEN = 'Quillory.sessionToken';
const messages = [{ role: 'user' as const, content: 'Summarise' }];

describe('cloudBase', () => {
  it.each([
    ['nothing stored', undefined, 'built-in'],
    ['an empty text', '', 'built-in'],
    ['an address', 'https://proxy.example.test', 'https://proxy.example.test'],
  ])('with %s under Quillory.proxyBase is the %s base', (_case, stored, expected) => {
    harness.fresh(stored === undefined ? {} : { 'Quillory.proxyBase': stored });
    expect(cloudBase()).toBe(expected === 'built-in' ? `${harness.site.origin}/hosted` : expected);
  });
});

describe('ensureSession', () => {
  it('sends nothing while a token is stored', async () => {
    harness.secrets.values.set(TOKEN, 'kept');
    expect(await ensureSession()).toBe('kept');
    expect(harness.site.hosted.requests).toEqual([]);
  });

  it('obtains and stores a token with one request when none is stored', async () => {
    const token = await ensureSession();

    expect(harness.secrets.values.get(TOKEN)).toBe(token);
    const requests = harness.site.hosted.requests;
    expect(requests.map((r) => [r.method, r.path, r.headers['content-type'], r.body.toString()])).toEqual([
      ['POST', '/auth/session', 'application/json', '{}'],
    ]);
  });

  it.each([
    ['carries no token', 200, { ok: true }, 'Session request failed (200): no token in the reply'],
    ['carries the service\'s error', 503, { error: 'Sessions are paused' }, 'Sessions are paused'],
  ])('stores nothing and fails when the reply %s', async (_case, status, body, message) => {
    harness.site.hosted.failNext(status, body);
    await expect(ensureSession()).rejects.toThrow(new Error(message));
    expect(harness.secrets.values.has(TOKEN)).toBe(false);
  });

  it('fails with the parse error when the reply is not JSON', async () => {
    harness.site.hosted.failNext(502, 'Bad gateway');
    await expect(ensureSession()).rejects.toThrow(SyntaxError);
  });
});

describe('cloudChat', () => {
  it('sends the messages and only the options given, with the stored token', async () => {
    const token = await ensureSession();
    harness.site.hosted.queueReplies('chat', '  Done.  ', 'Again.');

    expect(await cloudChat(messages, { temperature: 0.2, maxTokens: 1000 })).toBe('Done.');
    expect(await cloudChat(messages)).toBe('Again.');

    const [first, second] = harness.site.hosted.requestsTo('/v1/chat');
    expect(first.headers.authorization).toBe(`Bearer ${token}`);
    expect(first.headers['content-type']).toBe('application/json');
    expect(first.body.toString()).toBe(JSON.stringify({ messages, temperature: 0.2, max_tokens: 1000 }));
    expect(second.body.toString()).toBe(JSON.stringify({ messages }));
  });

  it('obtains a token first when none is stored, one session for requests that wait together', async () => {
    await Promise.all([cloudChat(messages), cloudChat(messages), ensureSession()]);

    const hosted = harness.site.hosted;
    expect(hosted.requestsTo('/auth/session')).toHaveLength(1);
    const token = harness.secrets.values.get(TOKEN);
    expect(hosted.requestsTo('/v1/chat').map((r) => r.headers.authorization)).toEqual([`Bearer ${token}`, `Bearer ${token}`]);
  });

  it('goes without a token when no session can be had, and reports the service\'s refusal', async () => {
    harness.site.hosted.failNext(503, { error: 'Sessions are paused' });
    await expect(cloudChat(messages)).rejects.toThrow(new Error(HOSTED_REFUSED_TOKEN));
    expect(harness.site.hosted.requestsTo('/v1/chat')[0].headers.authorization).toBeUndefined();
  });

  it.each([
    ['the service\'s error text', 500, { error: 'Model overloaded' }, 'Model overloaded'],
    ['a body that is not JSON', 502, '<h1>Bad gateway</h1>', 'Proxy chat failed (502)'],
    ['JSON without an error', 500, { detail: 'x' }, 'Proxy chat failed (500)'],
  ])('reports a failed reply with %s', async (_case, status, body, message) => {
    await ensureSession();
    harness.site.hosted.failNext(status, body);
    await expect(cloudChat(messages)).rejects.toThrow(new Error(message));
  });

  it('takes a success reply that is not JSON as an empty reply', async () => {
    await ensureSession();
    harness.site.hosted.failNext(200, 'plain words');
    expect(await cloudChat(messages)).toBe('');
  });
});

describe('a token the hosted service refuses', () => {
  it.each([401, 403])('is forgotten on %i, so the very next request carries a fresh one', async (status) => {
    const old = await ensureSession();
    harness.site.hosted.failNext(status, { error: 'Token expired' });

    await expect(cloudChat(messages)).rejects.toThrow(new Error('Token expired'));
    expect(harness.secrets.values.has(TOKEN)).toBe(false);

    harness.site.hosted.queueReplies('chat', 'Back in business.');
    expect(await cloudChat(messages)).toBe('Back in business.');
    const renewed = harness.secrets.values.get(TOKEN);
    expect(renewed).not.toBe(old);
    expect(harness.site.hosted.requestsTo('/v1/chat').at(-1)!.headers.authorization).toBe(`Bearer ${renewed}`);
  });

  it('is forgotten when a transcription is refused too', async () => {
    await ensureSession();
    harness.site.hosted.revokeTokens();
    await expect(cloudTranscribe(new Blob([makeWav()], { type: 'audio/wav' }))).rejects.toThrow(new Error(HOSTED_REFUSED_TOKEN));
    expect(harness.secrets.values.has(TOKEN)).toBe(false);
  });

  it('leaves alone a newer token stored while the refused request was in flight', async () => {
    await ensureSession();
    harness.site.hosted.failNext(401, { error: 'Token expired' });
    harness.site.hosted.setDelay(50);
    const refused = cloudChat(messages);
    await new Promise((resolve) => setTimeout(resolve, 10));
    harness.secrets.values.set(TOKEN, 'newer');

    await expect(refused).rejects.toThrow('Token expired');
    expect(harness.secrets.values.get(TOKEN)).toBe('newer');
  });

  it('still reports the request\'s own error when the token cannot be deleted', async () => {
    await ensureSession();
    harness.secrets.failWrites = 'credential store locked';
    harness.site.hosted.revokeTokens();
    await expect(cloudChat(messages)).rejects.toThrow(new Error(HOSTED_REFUSED_TOKEN));
  });
});

describe('cloudTranscribe', () => {
  it('sends the segment in base64 with its type and the prompt untouched', async () => {
    await ensureSession();
    const wav = makeWav({ samples: 400 });
    harness.site.hosted.queueReplies('transcribe', ' Them said hi. ');

    const text = await cloudTranscribe(new Blob([wav], { type: 'audio/wav' }), '  Acme\n ');

    expect(text).toBe('Them said hi.');
    const [request] = harness.site.hosted.requestsTo('/v1/transcribe');
    expect(Object.keys(request.json as object)).toEqual(['audioBase64', 'mime', 'prompt']);
    expect(request.json).toMatchObject({ mime: 'audio/wav', prompt: '  Acme\n ' });
    expect(Buffer.compare(harness.site.hosted.audioOf(request), Buffer.from(wav))).toBe(0);
  });

  it('leaves the prompt out when there is none', async () => {
    await ensureSession();
    await cloudTranscribe(new Blob([new Uint8Array(4)], { type: 'audio/webm' }));
    expect(Object.keys(harness.site.hosted.requests.at(-1)!.json as object)).toEqual(['audioBase64', 'mime']);
  });

  it('reports a failed reply without an error text with the status', async () => {
    await ensureSession();
    harness.site.hosted.failNext(500, 'oops');
    await expect(cloudTranscribe(new Blob([makeWav()]))).rejects.toThrow(new Error('Proxy transcribe failed (500)'));
  });
});

describe('cloudHealth', () => {
  it('answers yes while the service is up and no when it fails', async () => {
    expect(await cloudHealth()).toBe(true);
    harness.site.hosted.failNext(503, 'down');
    expect(await cloudHealth()).toBe(false);
    harness.site.hosted.fail({ status: 0, drop: true });
    expect(await cloudHealth()).toBe(false);
  });
});
