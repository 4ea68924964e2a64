// The main window at its default and smallest sizes, in both modes, idle and during a call: nothing
// spills sideways, the status bar stays on screen, and a screenshot of each lands in e2e/.out/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import type { Page } from 'playwright-core';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { TestSite } from '../testing/server';
import { openApp } from './app/openApp';
import { launchBrowser, type TestBrowser } from './harness/browser';
import { displayMediaScript } from './harness/displayMedia';
import { OUT_DIR } from './harness/paths';
import { makeSpeechWav } from './harness/speech';
import { openTestSite } from './harness/testPages';

const SIZES = [
  { width: 1120, height: 740 },
  { width: 760, height: 480 },
];

let site: TestSite;
let browser: TestBrowser;

before(async () => {
  const youWav = await makeSpeechWav(['We could start the rollout in March if the budget is approved.'], { leadMs: 300 });
  site = await openTestSite();
  browser = await launchBrowser({ microphoneWav: youWav });
});

after(async () => {
  await browser?.close();
  await site?.close();
});

async function assertFits(page: Page, label: string) {
  const fit = await page.evaluate(() => {
    const bar = document.querySelector('.statusbar')!.getBoundingClientRect();
    return {
      overflowX: document.documentElement.scrollWidth - window.innerWidth,
      statusBottom: bar.bottom,
      height: window.innerHeight,
    };
  });
  assert.ok(fit.overflowX <= 0, `${label}: ${fit.overflowX}px spill sideways`);
  assert.ok(fit.statusBottom <= fit.height + 0.5, `${label}: the status bar ends at ${fit.statusBottom} of ${fit.height}`);
}

for (const mode of ['simple', 'advanced'] as const) {
  for (const size of SIZES) {
    test(`the ${mode} main window at ${size.width} × ${size.height}`, async () => {
      site.reset();
      site.groq.queueReplies('transcribe', 'We could start the rollout in March if the budget is approved.');
      const page = await openApp(browser, site, {
        viewport: size,
        storage: { 'Quillory.groqKey': GROQ_TEST_KEY, 'quillory.uiMode': mode },
        initScripts: [await displayMediaScript({ kind: 'declined' })],
      });
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.waitForSelector('.settings');
      await assertFits(page, 'idle with settings');
      await page.screenshot({ path: join(OUT_DIR, `main-${mode}-${size.width}x${size.height}-idle.png`) });

      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('button', { name: 'Start Call' }).click();
      await page.waitForSelector('.pane.transcript .line', { timeout: 15_000 });
      await page.waitForSelector('.talk-ratio');
      if (mode === 'advanced') {
        await page.getByRole('button', { name: 'debug' }).click();
        await page.waitForSelector('.debug');
      }
      await assertFits(page, 'recording');
      await page.screenshot({ path: join(OUT_DIR, `main-${mode}-${size.width}x${size.height}-call.png`) });
      await page.close();
    });
  }
}
