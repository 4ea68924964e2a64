// The sound lost at Start Call in Debian's Chromium, against a bare worklet page on the same fake
// microphone started just before each start: median and worst of the starts, in milliseconds.
//
//   node --import tsx bench/callStart.bench.ts [starts]      # 10 by default
//
// The microphone sounds from its first sample for SOUND_SECONDS; what a page's first segment does not
// hold of it is lost. Opening the microphone itself loses some in any page: the bare page shows how much.

import { launchBrowser } from '../e2e/harness/browser';
import { loudWindowsAtStart, loudWindowsOfBareWorklet, SOUND_SECONDS, soundAtOnceWav, WINDOW_MS } from '../e2e/harness/startSound';
import { openTestSite } from '../e2e/harness/testPages';

const starts = Number(process.argv[2] ?? 10);
const site = await openTestSite();
const browser = await launchBrowser({ microphoneWav: await soundAtOnceWav(0.5) });
const lostMs = (loud: number) => Math.max(0, SOUND_SECONDS * 1000 - loud * WINDOW_MS);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
try {
  const bare: number[] = [];
  const pages: number[] = [];
  for (let i = 0; i < starts; i++) {
    bare.push(lostMs(await loudWindowsOfBareWorklet(browser, site)));
    pages.push(lostMs(await loudWindowsAtStart(browser, site)));
  }
  const beyond = pages.map((lost, i) => lost - bare[i]!);
  console.log(`starts: ${starts}`);
  console.log(`bare page lost: median ${median(bare)} ms, worst ${Math.max(...bare)} ms (${bare.join(', ')})`);
  console.log(`pages lost: median ${median(pages)} ms, worst ${Math.max(...pages)} ms (${pages.join(', ')})`);
  console.log(`pages beyond the bare page: median ${median(beyond)} ms, worst ${Math.max(...beyond)} ms`);
} finally {
  await browser.close();
  await site.close();
}
