// @vitest-environment node
// The stand-in services and the test site, driven with Node's own fetch and FormData as a page would.
import { mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { GROQ_TEST_KEY } from './groq';
import { HOSTED_REFUSED_TOKEN } from './hosted';
import { createOllamaStandIn } from './ollama';
import { startStandIn, startTestSite, type TestSite } from './server';
import { makeWav } from './testWav';
import { wavProblems } from './wav';

let site: TestSite;
let pages: string;

beforeAll(async () => {
  pages = await mkdtemp(join(tmpdir(), 'quillory-site-'));
  await mkdir(join(pages, 'assets'));
  await writeFile(join(pages, 'index.html'), '<!doctype html><div id="root"></div>');
  await writeFile(join(pages, 'assets', 'app.js'), 'console.log(1)');
  await writeFile(join(pages, 'pcm-worklet.js'), 'registerProcessor');
  await writeFile(join(pages, 'logo-badge.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  site = await startTestSite({ staticDir: pages });
});
afterAll(async () => {
  await site.close();
  await rm(pages, { recursive: true, force: true });
});
beforeEach(() => site.reset());

const groqAuth = { authorization: `Bearer ${GROQ_TEST_KEY}` };

describe('the test site', () => {
  it.each([
    ['/', 200, 'text/html; charset=utf-8'],
    ['/index.html?window=overlay', 200, 'text/html; charset=utf-8'],
    ['/assets/app.js', 200, 'text/javascript; charset=utf-8'],
    ['/pcm-worklet.js', 200, 'text/javascript; charset=utf-8'],
    ['/logo-badge.png', 200, 'image/png'],
    ['/history/some-call', 200, 'text/html; charset=utf-8'],
    ['/assets/missing.js', 404, 'text/plain; charset=utf-8'],
    ['/..%2f..%2fetc%2fpasswd', 404, 'text/plain; charset=utf-8'],
  ])('answers %s with %i %s', async (path, status, type) => {
    const reply = await fetch(`${site.origin}${path}`);
    expect(reply.status).toBe(status);
    expect(reply.headers.get('content-type')).toBe(type);
  });

  it('mounts each stand-in under its own prefix', async () => {
    const [models, tags, health] = await Promise.all([
      fetch(`${site.origin}/groq/openai/v1/models`, { headers: groqAuth }),
      fetch(`${site.origin}/ollama/api/tags`),
      fetch(`${site.origin}/hosted/health`),
    ]);
    expect([models.status, tags.status, health.status]).toEqual([200, 200, 200]);
    expect(site.groq.requests.map((r) => r.path)).toEqual(['/openai/v1/models']);
    expect(site.ollama.requests.map((r) => r.path)).toEqual(['/api/tags']);
    expect(site.hosted.requests.map((r) => r.path)).toEqual(['/health']);
  });
});

describe('a stand-in started alone', () => {
  it('answers at the root of its own origin', async () => {
    const ollama = await startStandIn(createOllamaStandIn({ models: ['phi3:mini'] }));
    try {
      expect(await (await fetch(`${ollama.origin}/api/tags`)).json()).toMatchObject({ models: [{ name: 'phi3:mini' }] });
      expect(ollama.standIn.requests).toHaveLength(1);
    } finally {
      await ollama.close();
    }
  });
});

describe('the Groq stand-in', () => {
  it('records a browser-style multipart upload with its fields in order and the file bytes intact', async () => {
    const wav = makeWav({ samples: 800 });
    const form = new FormData();
    form.append('file', new Blob([wav], { type: 'audio/wav' }), 'chunk.wav');
    form.append('model', 'whisper-large-v3-turbo');
    form.append('prompt', 'Acme, "Q3" roadmap\nline two');
    site.groq.queueReplies('transcribe', 'hello there');

    const reply = await fetch(`${site.origin}/groq/openai/v1/audio/transcriptions`, { method: 'POST', headers: groqAuth, body: form });

    expect(await reply.json()).toMatchObject({ text: ' hello there' });
    const received = site.groq.requests[0].form!;
    expect(received.parts.map((p) => p.name)).toEqual(['file', 'model', 'prompt']);
    expect(received.files.file.filename).toBe('chunk.wav');
    expect(received.files.file.contentType).toBe('audio/wav');
    expect(Buffer.compare(received.files.file.data, Buffer.from(wav))).toBe(0);
    expect(wavProblems(received.files.file.data)).toEqual([]);
    // The multipart encoding turns every line break of a text field into CRLF, as browsers do.
    expect(received.fields.prompt).toBe('Acme, "Q3" roadmap\r\nline two');
  });

  it('refuses a wrong key the way Groq does', async () => {
    const reply = await fetch(`${site.origin}/groq/openai/v1/models`, { headers: { authorization: 'Bearer nope' } });
    expect(reply.status).toBe(401);
    expect(await reply.json()).toMatchObject({ error: { message: 'Invalid API Key' } });
  });

  it('fails as told, once or always, and can drop the connection', async () => {
    const chat = () =>
      fetch(`${site.origin}/groq/openai/v1/chat/completions`, {
        method: 'POST',
        headers: { ...groqAuth, 'content-type': 'application/json' },
        body: JSON.stringify({ model: 'm', messages: [] }),
      });
    site.groq.failNext(503, 'overloaded', { statusText: 'Busy' });
    const failed = await chat();
    expect([failed.status, failed.statusText, await failed.text()]).toEqual([503, 'Busy', 'overloaded']);
    expect((await chat()).status).toBe(200);

    site.groq.failAlways(429, { error: { message: 'slow down' } });
    expect([(await chat()).status, (await chat()).status]).toEqual([429, 429]);

    site.groq.reset();
    site.groq.fail({ status: 0, drop: true });
    await expect(chat()).rejects.toThrow();
    expect(site.groq.requests).toHaveLength(1);
  });
});

describe('the hosted stand-in', () => {
  it('accepts the tokens it issued until they are revoked', async () => {
    const session = await fetch(`${site.origin}/hosted/auth/session`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    const { token } = (await session.json()) as { token: string };
    const chat = () =>
      fetch(`${site.origin}/hosted/v1/chat`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
        body: JSON.stringify({ messages: [{ role: 'user', content: 'hi' }] }),
      });
    site.hosted.queueReplies('chat', 'first');
    expect(await (await chat()).json()).toEqual({ content: 'first' });

    site.hosted.revokeTokens();
    const refused = await chat();
    expect(refused.status).toBe(401);
    expect(await refused.json()).toEqual({ error: HOSTED_REFUSED_TOKEN });
  });

  it('records the usage beacon with its query', async () => {
    const reply = await fetch(`${site.origin}/hosted/track?e=them_no_audio&v=na`);
    expect(reply.status).toBe(204);
    expect(site.hosted.requests[0].query).toEqual({ e: 'them_no_audio', v: 'na' });
  });
});
