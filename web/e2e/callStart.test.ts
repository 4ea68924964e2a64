// What is said the moment a call starts reaches a segment: a microphone that sounds at once, in the
// built pages, yields a first segment that begins with that sound.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { TestSite } from '../testing/server';
import type { TestBrowser } from './harness/browser';
import { loudWindowsAtStart, loudWindowsOfBareWorklet, SOUND_SECONDS, soundAtOnceWav } from './harness/startSound';
import { browserSuite } from './harness/suite';

// The pages' own steps between the stream's arrival and the graph (a few milliseconds).
const ALLOWED_EXTRA_LOSS_WINDOWS = 3;

let site: TestSite;
let browser: TestBrowser;

browserSuite({ microphone: () => soundAtOnceWav(0.5) }, (suite) => ({ site, browser } = suite));

test('a sound made at Start Call is the beginning of the first segment', async (t) => {
  // What opening the microphone itself takes is lost in any page, and more of it on a busy machine:
  // each start of the pages is held against a bare worklet page started just before it. A graph
  // that gets ready only after the stream opened lost 0.2 s and more here, at every start. Load
  // comes and goes between two starts, so the best of a few pairs shows what the pages lose.
  const pairs: { bare: number; pages: number }[] = [];
  const lostNoMore = ({ bare, pages }: { bare: number; pages: number }) => pages >= bare - ALLOWED_EXTRA_LOSS_WINDOWS;
  while (pairs.length < 3 && !pairs.some(lostNoMore)) {
    const bare = await loudWindowsOfBareWorklet(browser, site);
    pairs.push({ bare, pages: await loudWindowsAtStart(browser, site) });
  }
  const counts = pairs.map(({ bare, pages }) => `${pages} (bare worklet page ${bare})`).join(', ');
  t.diagnostic(`loud windows: ${counts}`);
  assert.ok(pairs.some(lostNoMore), `loud windows of the first ${SOUND_SECONDS * 100} (10 ms each): ${counts}`);
});
