// Vite's dev server in-process, for browser tests of single modules through pages under e2e/pages/.
//
//   const site = await startTestSite();                 // the stand-ins alone
//   const pages = await startModulePages(site.origin);  // /groq, /hosted, /ollama proxied to them
//   await page.goto(`${pages.origin}/e2e/pages/capture.html`);
//
// The modules see the same build settings as the test copy of the pages: relative bases that the
// dev server forwards to the stand-ins, so every request stays on one origin.

import type { AddressInfo } from 'node:net';
import { createServer } from 'vite';
import { TEST_BUILD_ENV, WEB_DIR } from './paths';

export interface ModulePages {
  origin: string;
  close(): Promise<void>;
}

const STAND_IN_PREFIXES = ['/groq', '/hosted', '/ollama'];

/** Without a stand-in origin the service paths are not forwarded (pages that call no service). */
export async function startModulePages(standInOrigin?: string): Promise<ModulePages> {
  Object.assign(process.env, TEST_BUILD_ENV);
  const proxy = standInOrigin
    ? Object.fromEntries(STAND_IN_PREFIXES.map((prefix) => [prefix, { target: standInOrigin }]))
    : {};
  const server = await createServer({
    root: WEB_DIR,
    configFile: `${WEB_DIR}/vite.config.ts`,
    logLevel: 'warn',
    clearScreen: false,
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false, watch: null, proxy },
  });
  await server.listen();
  const address = server.httpServer?.address() as AddressInfo | null;
  if (!address) throw new Error('the dev server did not start');
  return {
    origin: `http://127.0.0.1:${address.port}`,
    close: () => server.close(),
  };
}
