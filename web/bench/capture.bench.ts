// Capture costs in Debian's Chromium, as ratios to the duration of the audio they handle.
//
//   node --import tsx bench/capture.bench.ts
//
// "segmenter" is the work of one channel per second of audio (level, cut tests, WAV at each cut);
// "encodeWav" and "blobToBase64" are one 10 s segment, the longest the segmenter makes. A ratio of
// 0.001 means a thousandth of real time.

import { launchBrowser } from '../e2e/harness/browser';
import { startModulePages } from '../e2e/harness/modulePages';

interface Figures {
  audioSeconds: number;
  segmenterMs: number;
  segmentSeconds: number;
  encodeMs: number;
  base64Ms: number;
  userAgent: string;
}

const pages = await startModulePages();
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${pages.origin}/bench/pages/capture.html`);
  await page.waitForFunction(() => 'captureBench' in window);
  const figures = (await page.evaluate('window.captureBench.run()')) as Figures;
  const ratio = (ms: number, seconds: number) => (ms / 1000 / seconds).toPrecision(3);
  console.log(`segmenter per second of audio: ${ratio(figures.segmenterMs, figures.audioSeconds)} of real time (${figures.audioSeconds} s in ${figures.segmenterMs.toFixed(1)} ms)`);
  console.log(`encodeWav of a 10 s segment: ${ratio(figures.encodeMs, figures.segmentSeconds)} of its duration (${figures.encodeMs.toFixed(2)} ms)`);
  console.log(`blobToBase64 of a 10 s segment: ${ratio(figures.base64Ms, figures.segmentSeconds)} of its duration (${figures.base64Ms.toFixed(2)} ms)`);
} finally {
  await browser.close();
  await pages.close();
}
