// The main window at its default and smallest sizes, in both modes, idle and during a call, and with
// its panels open over a call's summary: nothing spills sideways, the status bar stays on screen,
// nothing is squeezed or cut, and a screenshot of each lands in e2e/.out/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import type { SavedCall } from '../src/types';
import { GROQ_TEST_KEY } from '../testing/groq';
import type { TestSite } from '../testing/server';
import { openApp } from './app/openApp';
import { savedCallRecords } from './app/savedCalls';
import type { TestBrowser } from './harness/browser';
import { displayMediaScript } from './harness/displayMedia';
import { OUT_DIR } from './harness/paths';
import { makeSpeechWav } from './harness/speech';
import { browserSuite } from './harness/suite';

const SIZES = [
  { width: 1120, height: 740 },
  { width: 760, height: 480 },
];

let site: TestSite;
let browser: TestBrowser;

browserSuite(
  { microphone: () => makeSpeechWav(['We could start the rollout in March if the budget is approved.'], { leadMs: 300 }) },
  (suite) => ({ site, browser } = suite),
);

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
      await page.waitForSelector('.pane.transcript .line');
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

const SAVED_START = Date.UTC(2026, 2, 9, 14, 5, 0);
const SAVED_CALL = {
  id: String(SAVED_START),
  startedAt: SAVED_START,
  endedAt: SAVED_START + 600_000,
  profileId: 'sales',
  entries: [{ id: `${SAVED_START + 4_000}-a1`, t: SAVED_START + 4_000, speaker: 'Them', text: 'We could start the rollout in March.' }],
  summary: '## Key points\n- The rollout could start in March\n- Budget approval comes first',
  followUp: '',
  title: 'We could start the rollout in March.',
} satisfies SavedCall;

/** What a person would notice first: a field whose placeholder is cut, a squeezed panel, an overlap. */
async function layoutFaults(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const faults: string[] = [];
    const canvas = document.createElement('canvas').getContext('2d')!;
    for (const field of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('.settings input, .settings textarea')) {
      if (field.type === 'file' || field.placeholder === '') continue;
      const style = getComputedStyle(field);
      canvas.font = `${style.fontSize} ${style.fontFamily}`;
      const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const needed = canvas.measureText(field.placeholder).width;
      const lineHeight = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.2;
      const inner = field.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      const lines = field instanceof HTMLTextAreaElement ? Math.floor(inner / lineHeight) : 1;
      if (needed > room * Math.max(lines, 1)) faults.push(`"${field.placeholder}" is cut: ${Math.round(room)} px for ${Math.round(needed)}`);
    }
    for (const area of document.querySelectorAll('.kb-text')) {
      if (area.getBoundingClientRect().height < 90) faults.push(`a text area is ${area.getBoundingClientRect().height} px high`);
    }
    if (document.querySelector('.app.simple')) {
      for (const button of document.querySelectorAll('.btn.primary, .btn.danger')) {
        if (button.getBoundingClientRect().height < 44) faults.push(`"${button.textContent}" is ${button.getBoundingClientRect().height} px high`);
      }
    }
    for (const label of document.querySelectorAll('label.btn')) {
      // A button of the same classes beside it shows what the label should look like.
      const probe = document.createElement('button');
      probe.className = label.className;
      label.after(probe);
      const looks = getComputedStyle(label);
      const button = getComputedStyle(probe);
      for (const property of ['display', 'backgroundColor', 'borderTopWidth', 'borderRadius', 'color', 'fontSize', 'paddingTop'] as const) {
        if (looks[property] !== button[property]) faults.push(`the upload label's ${property} is ${looks[property]}, a button's ${button[property]}`);
      }
      probe.remove();
    }
    const panels = document.querySelector('.panels');
    const panelContent = panels ? [...panels.children].reduce((sum, panel) => sum + panel.getBoundingClientRect().height, 0) : 0;
    if (panels && panels.getBoundingClientRect().height < Math.min(panelContent, window.innerHeight * 0.3)) {
      faults.push(`the panels are squeezed to ${panels.getBoundingClientRect().height} px`);
    }
    const date = document.querySelector('.sv-meta');
    if (panels && date && date.getBoundingClientRect().top < panels.getBoundingClientRect().bottom && date.getBoundingClientRect().bottom > panels.getBoundingClientRect().top) {
      faults.push("the panels overlap the summary's date line");
    }
    return faults;
  });
}

for (const size of SIZES) {
  test(`simple mode at ${size.width} × ${size.height}: the panels over a call's summary and the live buttons`, async () => {
    site.reset();
    const page = await openApp(browser, site, {
      viewport: size,
      storage: { 'Quillory.groqKey': GROQ_TEST_KEY },
      records: savedCallRecords([SAVED_CALL]),
    });
    const faults: string[] = [];
    const look = async (step: string) => faults.push(...(await layoutFaults(page)).map((fault) => `${step}: ${fault}`));
    await look('the live view');

    await page.getByTitle('Session history & memory').click();
    await page.locator('.history-row', { hasText: SAVED_CALL.title }).click();
    await page.waitForSelector('.summary-view');
    for (const title of ['Knowledge base', 'Session history & memory']) {
      await page.getByTitle(title, { exact: true }).click();
      await page.waitForTimeout(100);
      await page.screenshot({ path: join(OUT_DIR, `panels-simple-${size.width}x${size.height}-${title.split(' ')[0].toLowerCase()}.png`) });
      await look(`${title} over the summary`);
      await assertFits(page, title);
      await page.getByTitle(title, { exact: true }).click();
    }
    await page.getByTitle('Pre-call brief').click();
    await page.screenshot({ path: join(OUT_DIR, `panels-simple-${size.width}x${size.height}-brief.png`) });
    await look('the brief');
    assert.deepEqual(faults, []);
    await page.close();
  });
}
