// Debian's Chromium on a profile that outlives it, so a benchmark can start the app afresh on the
// same saved data and find the browser's process to measure.
//
//   const profile = await newProfile();
//   const browser = await launchOnProfile(profile);
//   const pid = await browserProcess(profile);
//   await removeProfile(profile);

import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext } from 'playwright-core';
import { BASE_FLAGS, CHROMIUM_PATH } from './browser';

export function newProfile(): Promise<string> {
  return mkdtemp(join(tmpdir(), 'quillory-chromium-'));
}

export function launchOnProfile(profile: string): Promise<BrowserContext> {
  return chromium.launchPersistentContext(profile, { executablePath: CHROMIUM_PATH, headless: true, args: BASE_FLAGS });
}

/** The browser process started on the profile (its helpers carry a --type= argument). */
export async function browserProcess(profile: string): Promise<number | null> {
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const args = await readFile(`/proc/${name}/cmdline`, 'utf8').then((text) => text.split('\0'), (): string[] => []);
    if (args.some((arg) => arg === `--user-data-dir=${profile}`) && !args.some((arg) => arg.startsWith('--type='))) return Number(name);
  }
  return null;
}


export function removeProfile(profile: string): Promise<void> {
  return rm(profile, { recursive: true, force: true });
}
