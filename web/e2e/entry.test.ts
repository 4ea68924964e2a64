// The built entry page in Chromium: which window kind each address gives, and the files it needs.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { TestSite } from '../testing/server';
import type { TestBrowser } from './harness/browser';
import { browserSuite } from './harness/suite';

let site: TestSite;
let browser: TestBrowser;

browserSuite({}, (suite) => ({ site, browser } = suite));

test('the window parameter decides the window kind', async () => {
  const cases: Array<[string, string]> = [
    ['/index.html?window=overlay', 'overlay'],
    ['/index.html', 'main'],
    ['/index.html?window=main', 'main'],
    ['/index.html?window=OVERLAY', 'main'],
  ];
  const page = await browser.context.newPage();
  for (const [address, kind] of cases) {
    await page.goto(`${site.origin}${address}`);
    assert.equal(await page.getAttribute('html', 'data-window'), kind, address);
  }
  await page.close();
});

test('the entry page declares its icons and loads its script and stylesheet from /assets/', async () => {
  const page = await browser.context.newPage();
  // The page's own files; what the views ask of the stand-in services is theirs to test.
  const ownFile = (url: string) => !/^\/(groq|hosted|ollama)\//.test(new URL(url).pathname);
  const failed: string[] = [];
  page.on('requestfailed', (request) => ownFile(request.url()) && failed.push(request.url()));
  page.on('response', (response) => {
    if (response.status() >= 400 && ownFile(response.url())) failed.push(`${response.status()} ${response.url()}`);
  });
  await page.goto(`${site.origin}/index.html`);
  const head = await page.evaluate(() => ({
    title: document.title,
    mode: document.compatMode,
    lang: document.documentElement.lang,
    icons: [...document.querySelectorAll('link[rel=icon]')].map((l) => [l.getAttribute('href'), l.getAttribute('sizes'), l.getAttribute('type')]),
    script: document.querySelector('script[type=module]')?.getAttribute('src') ?? '',
    scriptCors: document.querySelector('script[type=module]')?.hasAttribute('crossorigin'),
    style: document.querySelector('link[rel=stylesheet]')?.getAttribute('href') ?? '',
    styleCors: document.querySelector('link[rel=stylesheet]')?.hasAttribute('crossorigin'),
  }));
  assert.equal(head.title, 'Quillory — AI Meeting Co-pilot');
  assert.equal(head.lang, 'en');
  assert.equal(head.mode, 'CSS1Compat');
  assert.deepEqual(head.icons, [
    ['/favicon.ico', 'any', null],
    ['/favicon-32.png', null, 'image/png'],
  ]);
  assert.match(head.script, /^\/assets\/.+\.js$/);
  assert.match(head.style, /^\/assets\/.+\.css$/);
  assert.equal(head.scriptCors, true);
  assert.equal(head.styleCors, true);

  for (const [path, type] of [
    ['/favicon.ico', 'image/'],
    ['/favicon-32.png', 'image/png'],
    ['/logo-badge.png', 'image/png'],
    ['/pcm-worklet.js', 'javascript'],
  ]) {
    const reply = await page.request.get(`${site.origin}${path}`);
    assert.equal(reply.status(), 200, path);
    assert.ok((reply.headers()['content-type'] ?? '').includes(type), `${path}: ${reply.headers()['content-type']}`);
  }
  await page.close();
  assert.deepEqual(failed, []);
});
