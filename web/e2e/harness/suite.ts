// One set-up for a file of browser tests: the stand-ins and the pages they serve, a browser on a fresh
// profile (with a fake microphone when asked), and everything closed after the file's last test.
//
//   let site: TestSite;
//   let browser: TestBrowser;
//   browserSuite({ microphone: () => makeSpeechWav(['Hello.']) }, (suite) => ({ site, browser } = suite));
//
// The hooks are node:test's before and after of the file; a before hook of the file's own that comes
// after this call sees everything started.

import { after, before } from 'node:test';
import type { TestSite, TestSiteOptions } from '../../testing/server';
import { startTestSite } from '../../testing/server';
import { launchBrowser, type LaunchOptions, type TestBrowser } from './browser';
import { startModulePages, type ModulePages } from './modulePages';
import { openTestSite } from './testPages';

export interface BrowserSuiteOptions {
  /**
   * What the browser is pointed at: the test copy of the built pages served with the stand-ins
   * (the default), the single-module pages of e2e/pages with the stand-ins behind them, or those
   * pages alone for modules that call no service.
   */
  pages?: 'built' | 'modules' | 'modules-alone';
  site?: Omit<TestSiteOptions, 'staticDir'>;
  /** Makes the sound file played as the microphone of the file's browser. */
  microphone?: () => Promise<string>;
  /** False when each test starts its own browsers through `launch`. */
  browser?: boolean;
}

export interface BrowserSuite {
  readonly site: TestSite;
  readonly pages: ModulePages;
  readonly browser: TestBrowser;
  /** The file's microphone sound, when it has one. */
  readonly microphoneWav: string | undefined;
  /** Another browser on a fresh profile, closed with the rest after the file's last test. */
  launch(options?: LaunchOptions): Promise<TestBrowser>;
}

function absent(what: string): never {
  throw new Error(`this file's set-up has no ${what}`);
}

export function browserSuite(options: BrowserSuiteOptions, ready: (suite: BrowserSuite) => unknown): BrowserSuite {
  const pagesKind = options.pages ?? 'built';
  let site: TestSite | undefined;
  let pages: ModulePages | undefined;
  let browser: TestBrowser | undefined;
  let microphoneWav: string | undefined;
  const browsers: TestBrowser[] = [];

  const launch = async (launchOptions?: LaunchOptions) => {
    const launched = await launchBrowser(launchOptions);
    browsers.push(launched);
    return launched;
  };

  const suite: BrowserSuite = {
    get site() {
      return site ?? absent('stand-ins');
    },
    get pages() {
      return pages ?? absent('module pages');
    },
    get browser() {
      return browser ?? absent('browser of its own; its tests launch theirs');
    },
    get microphoneWav() {
      return microphoneWav;
    },
    launch,
  };

  before(async () => {
    microphoneWav = await options.microphone?.();
    if (pagesKind === 'built') site = await openTestSite(options.site);
    if (pagesKind === 'modules') site = await startTestSite(options.site);
    if (pagesKind !== 'built') pages = await startModulePages(site?.origin);
    if (options.browser !== false) browser = await launch({ microphoneWav });
    await ready(suite);
  });

  // Each step runs even when one before it failed, so no server or profile outlives the file.
  after(async () => {
    try {
      await Promise.all(browsers.map((open) => open.close()));
    } finally {
      try {
        await pages?.close();
      } finally {
        await site?.close();
      }
    }
  });
  return suite;
}
