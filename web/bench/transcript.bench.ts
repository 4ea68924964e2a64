// What adding one entry costs as the transcript grows, in Debian's Chromium, as ratios to a
// transcript of 100 entries: the text built from it at every segment and render (the vocabulary
// prompt and the talk ratio) and the redraw of the live transcript pane scrolled to its end.
//
//   node --import tsx bench/transcript.bench.ts

import { launchBrowser } from '../e2e/harness/browser';
import { startModulePages } from '../e2e/harness/modulePages';

interface Figure {
  count: number;
  textMs: number;
  redrawMs: number;
}

const COUNTS = [100, 1_000, 10_000];

const pages = await startModulePages();
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1120, height: 740 });
  await page.goto(`${pages.origin}/bench/pages/transcript.html`);
  await page.waitForFunction(() => 'transcriptBench' in window);
  const figures = (await page.evaluate(`window.transcriptBench.run(${JSON.stringify(COUNTS)})`)) as Figure[];
  const peer = figures[0];
  for (const figure of figures) {
    const text = (figure.textMs / peer.textMs).toFixed(2);
    const redraw = (figure.redrawMs / peer.redrawMs).toFixed(2);
    console.log(
      `one entry added to ${figure.count} entries: transcript text ${text}× and redraw ${redraw}× the 100-entry case ` +
        `(${figure.textMs.toFixed(3)} ms, ${figure.redrawMs.toFixed(2)} ms)`,
    );
  }
} finally {
  await browser.close();
  await pages.close();
}
