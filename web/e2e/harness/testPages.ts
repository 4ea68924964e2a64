// The test copy of the built pages in e2e/.out/dist, pointed at the stand-ins' paths of the test site.
//
//   const site = await openTestSite();          // builds the copy once, when its sources changed
//   await page.goto(`${site.origin}/index.html`);
//   site.groq.requestsTo('/openai/v1/audio/transcriptions');
//
// Several test runs may share this checkout, so the check and the build run under one file lock.

import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startTestSite, type TestSite, type TestSiteOptions } from '../../testing/server';
import { OUT_DIR, TEST_BUILD_ENV, TEST_DIST_DIR, WEB_DIR } from './paths';

const STAMP = join(OUT_DIR, 'dist.stamp');
const LOCK = '/tmp/quillory-e2e-build.lock';
// Unit tests never reach the built pages.
const UNIT_TEST_FILE = /\.test\.tsx?$/;
const SOURCES = ['index.html', 'src', 'public', 'vite.config.ts', 'package-lock.json', 'tsconfig.json'];

function newestSourceTime(): number {
  let newest = 0;
  const visit = (path: string) => {
    if (!existsSync(path)) return;
    const stat = statSync(path);
    if (stat.isDirectory()) return readdirSync(path).forEach((name) => visit(join(path, name)));
    if (UNIT_TEST_FILE.test(path)) return;
    newest = Math.max(newest, stat.mtimeMs);
  };
  SOURCES.forEach((name) => visit(join(WEB_DIR, name)));
  return newest;
}

export function testPagesUpToDate(): boolean {
  return existsSync(STAMP) && existsSync(join(TEST_DIST_DIR, 'index.html')) && statSync(STAMP).mtimeMs >= newestSourceTime();
}

/** Builds the test copy unless it is newer than every source; the build's output goes to stderr. */
export function ensureTestPages(): string {
  if (testPagesUpToDate()) return TEST_DIST_DIR;
  execFileSync('flock', [LOCK, process.execPath, '--import', 'tsx', join(WEB_DIR, 'e2e', 'harness', 'buildTestPages.ts')], {
    cwd: WEB_DIR,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  return TEST_DIST_DIR;
}

/** Runs inside the lock: another run may have built the copy while this one waited. */
export function buildTestPagesLocked(): void {
  if (testPagesUpToDate()) return;
  const started = Date.now();
  execFileSync(process.execPath, [join(WEB_DIR, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--outDir', TEST_DIST_DIR, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: WEB_DIR,
    env: { ...process.env, ...TEST_BUILD_ENV },
    stdio: ['ignore', process.stderr, 'inherit'],
  });
  writeFileSync(STAMP, '');
  // Dated at the build's start: a source saved during the build stays newer and triggers the next one.
  utimesSync(STAMP, new Date(started), new Date(started));
}

/** The test site: the test copy of the pages with the Groq, hosted and Ollama stand-ins beside it. */
export async function openTestSite(options: Omit<TestSiteOptions, 'staticDir'> = {}): Promise<TestSite> {
  return startTestSite({ ...options, staticDir: ensureTestPages() });
}
