// Debian's Chromium under playwright-core, with a fresh profile and, when asked, a fake microphone.
//
//   const browser = await launchBrowser({ microphoneWav: await makeSpeechWav(['Hello.']) });
//   const page = await browser.context.newPage();
//   ...
//   await browser.close(); // also removes the profile
//
// Functions handed to page.evaluate are compiled by tsx, which wraps inner named functions in a
// `__name` helper the page does not have: pass a string, or a function without inner functions.

import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext } from 'playwright-core';
import { HANG_LIMIT_MS } from './waitFor';

export const CHROMIUM_PATH = '/usr/bin/chromium';

export const BASE_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  // Audio contexts made by a test page have no user gesture behind them.
  '--autoplay-policy=no-user-gesture-required',
];

export interface LaunchOptions {
  /** Played once (then silence) as the microphone; end it in a second of silence. */
  microphoneWav?: string;
  /** Extra Chromium flags. */
  args?: string[];
  /** Scrollbars drawn and hit as in a browser with a screen (headless hides them). */
  showScrollbars?: boolean;
}

export interface TestBrowser {
  context: BrowserContext;
  close(): Promise<void>;
}

export function fakeMediaFlags(microphoneWav: string): string[] {
  return [
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${microphoneWav}%noloop`,
  ];
}

export async function launchBrowser(options: LaunchOptions = {}): Promise<TestBrowser> {
  const profile = await mkdtemp(join(tmpdir(), 'quillory-chromium-'));
  const args = [...BASE_FLAGS, ...(options.microphoneWav ? fakeMediaFlags(options.microphoneWav) : []), ...(options.args ?? [])];
  let context: BrowserContext;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM_PATH,
      headless: true,
      args,
      ignoreDefaultArgs: options.showScrollbars ? ['--hide-scrollbars'] : [],
    });
  } catch (error) {
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
  context.setDefaultTimeout(HANG_LIMIT_MS);
  return {
    context,
    close: async () => {
      await context.close().catch(() => undefined);
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export interface KillableBrowser extends TestBrowser {
  /** SIGKILL to every process of this browser at once, as a crash or a power cut stops it; settles once the browser is gone. */
  kill(): Promise<void>;
}

/**
 * Chromium started by the test itself on the given profile, so that its processes can be killed
 * outright; the profile stays for the next browser. Playwright attaches over the DevTools pipe.
 */
export async function launchKillableBrowser(profile: string, args: string[] = []): Promise<KillableBrowser> {
  const child = spawn(CHROMIUM_PATH, [...BASE_FLAGS, `--user-data-dir=${profile}`, '--remote-debugging-port=0', ...args, 'about:blank'], {
    // A process group of its own: the kill reaches the renderers and the helpers too.
    detached: true,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const endpoint = await new Promise<string>((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`Chromium gave no DevTools address within 60 s: ${seen}`)), 60_000);
    child.stderr.on('data', (chunk: Buffer) => {
      seen += chunk.toString();
      const found = /DevTools listening on (ws:\/\/\S+)/.exec(seen);
      if (!found) return;
      clearTimeout(timer);
      resolve(found[1]!);
    });
    child.once('exit', (code) => reject(new Error(`Chromium ended (${code}) before it listened: ${seen}`)));
  });
  child.stderr.resume();
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const browser = await chromium.connectOverCDP(endpoint);
  const kill = async () => {
    if (child.pid !== undefined && child.exitCode === null && child.signalCode === null) process.kill(-child.pid, 'SIGKILL');
    await exited;
  };
  return {
    context: browser.contexts()[0]!,
    kill,
    close: async () => {
      await browser.close().catch(() => undefined);
      await kill();
    },
  };
}
