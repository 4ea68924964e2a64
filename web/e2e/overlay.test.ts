// The overlay window in the built pages: alone in a browser it shows its idle pill on a transparent
// page; beside the main window, under a stand-in shell that carries events between pages, it shows
// the main window's replies as cards, the newest leading, and empties at the next call start.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { TestSite } from '../testing/server';
import { openApp } from './app/openApp';
import type { TestBrowser } from './harness/browser';
import { displayMediaScript } from './harness/displayMedia';
import { makeSpeechWav } from './harness/speech';
import { browserSuite } from './harness/suite';

const QUESTION = 'Can we start the pilot next month?';

let site: TestSite;
let browser: TestBrowser;

browserSuite({ microphone: () => makeSpeechWav([QUESTION], { leadMs: 800 }) }, (suite) => ({ site, browser } = suite));

const SHELL_STAND_IN = readFileSync(new URL('./overlay/shell-stand-in.js', import.meta.url), 'utf8');

async function openOverlay(withShell: boolean): Promise<Page> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 380, height: 300 });
  if (withShell) await page.addInitScript(SHELL_STAND_IN);
  await page.goto(`${site.origin}/index.html?window=overlay`);
  await page.waitForSelector('.hud');
  return page;
}

function cards(page: Page): Promise<Array<{ className: string; label: string; text: string }>> {
  return page.$$eval('.hud-card', (elements) =>
    elements.map((card) => ({
      className: card.className,
      label: card.querySelector('.hud-label')?.textContent ?? '',
      text: card.querySelector('.hud-text')?.textContent ?? '',
    })),
  );
}

test('without the desktop shell the overlay shows only its pill, in capitals, on a transparent page', async () => {
  const page = await openOverlay(false);
  assert.equal(await page.locator('.hud-idle').innerText(), 'QUILLORY · LISTENING');
  const backgrounds = await page.evaluate(() =>
    ['html', 'body', '#root'].map((selector) => getComputedStyle(document.querySelector(selector)!).backgroundColor),
  );
  assert.deepEqual(backgrounds, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
  await page.close();
});

test("the main window's answer and catch-up reach the overlay as cards, and the next call clears them", async () => {
  site.reset();
  site.groq.queueReplies('transcribe', QUESTION, QUESTION);
  // The main page first: opening it closes every page a test left open.
  const main = await openApp(browser, site, {
    storage: { 'Quillory.groqKey': GROQ_TEST_KEY },
    initScripts: [SHELL_STAND_IN, await displayMediaScript({ kind: 'declined' })],
  });
  const overlay = await openOverlay(true);

  await main.getByRole('button', { name: 'Start Call' }).click();
  await main.waitForSelector(`.pane.transcript .line .what:text-is("${QUESTION}")`);
  site.groq.queueReplies('chat', 'Yes — the pilot can start on the 1st.\nConfirm the seat count first.');
  await main.keyboard.press('Control+Enter');
  await overlay.waitForSelector('.hud-card');
  assert.deepEqual(await cards(overlay), [
    { className: 'hud-card answer lead', label: 'Answer', text: 'Yes — the pilot can start on the 1st.\nConfirm the seat count first.' },
  ]);
  assert.equal(await overlay.locator('.hud-text').innerText(), 'Yes — the pilot can start on the 1st.\nConfirm the seat count first.');

  site.groq.queueReplies('chat', '- They asked about a pilot');
  await main.keyboard.press('Control+u');
  await overlay.waitForFunction(() => document.querySelectorAll('.hud-card').length === 2);
  assert.deepEqual(
    (await cards(overlay)).map((card) => [card.className, card.label]),
    [
      ['hud-card catchup lead', 'Catch-up'],
      ['hud-card answer recede', 'Answer'],
    ],
  );

  await main.getByRole('button', { name: 'End & Summarize' }).click();
  site.groq.queueReplies('chat', '## Summary\nA pilot was discussed.');
  await main.waitForSelector('.summary-view');
  assert.equal((await cards(overlay)).length, 2, 'the cards stay after the call ends');
  await main.getByRole('button', { name: 'Start Call' }).click();
  await overlay.waitForSelector('.hud-idle');
  assert.deepEqual(await cards(overlay), []);

  await main.close();
  await overlay.close();
});
