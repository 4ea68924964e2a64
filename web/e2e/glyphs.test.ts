// Every character of the pages' own texts, and text in each script a transcriber returns, is drawn
// with a real glyph in the main window's and the overlay's fonts: a screenshot of each character
// is compared with that of a character no font has (the box drawn in its place).
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import type { TestSite } from '../testing/server';
import { openApp } from './app/openApp';
import type { TestBrowser } from './harness/browser';
import { browserSuite } from './harness/suite';

const SOURCES = new URL('../src/', import.meta.url).pathname;

const SCRIPT_SAMPLES = {
  Latin: 'Żółć façade Ærø ß',
  Cyrillic: 'Привет, встреча',
  Greek: 'Καλημέρα σύσκεψη',
  CJK: '会议纪要 会議の議事録 회의록 ＋',
  Arabic: 'مرحبا بالاجتماع',
  Hebrew: 'שלום פגישה',
  Devanagari: 'नमस्ते बैठक',
  emoji: '👍🎉😀✅',
};

// Unassigned, and private use: no installed font draws either.
const NO_GLYPH = ['\u0378', '\uE000'];

/** Characters written literally in the pages' sources; spaces and format characters draw nothing. */
function sourceCharacters(): string[] {
  const found = new Set<string>();
  for (const name of readdirSync(SOURCES, { recursive: true, encoding: 'utf8' })) {
    if (!/\.(tsx?|css)$/.test(name) || /\.test\.tsx?$/.test(name)) continue;
    for (const c of readFileSync(join(SOURCES, name), 'utf8')) {
      if (c.codePointAt(0)! > 0x7f && !/[\p{Z}\p{C}]/u.test(c)) found.add(c);
    }
  }
  return [...found].sort();
}

function sampleCharacters(): string[] {
  const found = new Set<string>();
  for (const text of Object.values(SCRIPT_SAMPLES)) for (const c of text) if (c !== ' ' && c !== ',') found.add(c);
  return [...found];
}

let site: TestSite;
let browser: TestBrowser;

browserSuite({}, (suite) => ({ site, browser } = suite));

/** One cell over the window, in the fonts of the element the selector names. */
async function addCell(page: Page, within: string): Promise<void> {
  await page.evaluate((selector) => {
    const cell = document.createElement('span');
    cell.id = 'glyph-cell';
    cell.style.cssText =
      'position:fixed;left:0;top:0;z-index:9999;width:56px;height:56px;background:#fff;color:#000;' +
      'font-size:36px;line-height:56px;text-align:center;overflow:hidden';
    document.querySelector(selector)!.append(cell);
  }, within);
}

// Every character is drawn in the same cell, so that equal glyphs give equal pictures.
async function drawn(page: Page, character: string): Promise<Buffer> {
  await page.evaluate((c) => {
    document.getElementById('glyph-cell')!.textContent = c;
  }, character);
  return page.locator('#glyph-cell').screenshot();
}

async function boxedCharacters(page: Page, within: string, characters: string[]): Promise<string[]> {
  await addCell(page, within);
  const boxes = [];
  for (const c of NO_GLYPH) boxes.push(await drawn(page, c));
  const blank = await drawn(page, ' ');
  assert.ok(!boxes[0].equals(blank), 'the box drawn for a missing glyph is visible');
  const boxed: string[] = [];
  for (const c of characters) {
    const image = await drawn(page, c);
    if (image.equals(blank) || boxes.some((box) => image.equals(box))) {
      boxed.push(`${c} U+${c.codePointAt(0)!.toString(16).toUpperCase()}`);
    }
  }
  return boxed;
}

const WINDOWS: Array<{ name: string; root: string; open: () => Promise<Page> }> = [
  {
    name: 'main window',
    root: '#root',
    open: async () => {
      const page = await openApp(browser, site);
      await page.waitForSelector('.topbar');
      return page;
    },
  },
  {
    name: 'overlay',
    root: '.hud',
    open: async () => {
      const page = await browser.context.newPage();
      await page.goto(`${site.origin}/index.html?window=overlay`);
      await page.waitForSelector('.hud');
      return page;
    },
  },
];

for (const window of WINDOWS) {
  test(`the ${window.name} draws every character of the pages' texts and of each script's sample`, async () => {
    const page = await window.open();
    try {
      const characters = [...new Set([...sourceCharacters(), ...sampleCharacters()])];
      assert.ok(characters.includes('＋'), 'the sources were read');
      assert.deepEqual(await boxedCharacters(page, window.root, characters), []);
    } finally {
      await page.close();
    }
  });
}
