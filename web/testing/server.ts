// Starts the stand-in services on 127.0.0.1, alone or together with a static copy of the built pages.
//
//   const site = await startTestSite({ staticDir: '../dist' });
//   // pages built with VITE_GROQ_BASE=/groq/openai/v1 VITE_HOSTED_BASE=/hosted VITE_OLLAMA_BASE=/ollama
//   await page.goto(`${site.origin}/index.html`);
//   site.groq.requestsTo('/openai/v1/chat/completions');
//   await site.close();
//
//   const groq = await startStandIn(createGroqStandIn());   // groq.origin + '/openai/v1' is the base

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createGroqStandIn, type GroqStandIn } from './groq';
import { createHostedStandIn, type HostedStandIn } from './hosted';
import { createOllamaStandIn, type OllamaStandIn } from './ollama';
import { serveStatic } from './staticFiles';
import type { StandIn } from './standIn';

export interface TestSite {
  origin: string;
  groq: GroqStandIn;
  hosted: HostedStandIn;
  ollama: OllamaStandIn;
  /** Forgets every stand-in's requests, failures and queued replies. */
  reset(): void;
  close(): Promise<void>;
}

export interface TestSiteOptions {
  /** Folder of built pages served at the root; without it only the stand-ins answer. */
  staticDir?: string;
  groqKey?: string;
  ollamaModels?: string[];
  /** False lets the hosted chat and transcription through without a token. */
  hostedRequiresToken?: boolean;
}

export async function startTestSite(options: TestSiteOptions = {}): Promise<TestSite> {
  const groq = createGroqStandIn({ key: options.groqKey });
  const hosted = createHostedStandIn({ requireToken: options.hostedRequiresToken });
  const ollama = createOllamaStandIn({ models: options.ollamaModels });
  const mounts: Array<[string, StandIn]> = [
    ['/groq', groq],
    ['/hosted', hosted],
    ['/ollama', ollama],
  ];
  const { origin, close } = await listen(async (req, res, url) => {
    for (const [prefix, standIn] of mounts) {
      if (url.pathname !== prefix && !url.pathname.startsWith(`${prefix}/`)) continue;
      const path = url.pathname.slice(prefix.length) || '/';
      if (!(await standIn.handle(req, res, path, url.searchParams))) notFound(res);
      return;
    }
    if (options.staticDir) return serveStatic(options.staticDir, url.pathname, req.method ?? 'GET', res);
    notFound(res);
  });
  return {
    origin,
    groq,
    hosted,
    ollama,
    reset: () => mounts.forEach(([, standIn]) => standIn.reset()),
    close,
  };
}

export interface RunningStandIn<S extends StandIn> {
  origin: string;
  standIn: S;
  close(): Promise<void>;
}

/** One stand-in at the root of its own server, for unit tests of a single client. */
export async function startStandIn<S extends StandIn>(standIn: S): Promise<RunningStandIn<S>> {
  const { origin, close } = await listen(async (req, res, url) => {
    if (!(await standIn.handle(req, res, url.pathname, url.searchParams))) notFound(res);
  });
  return { origin, standIn, close };
}

/** An origin on 127.0.0.1 where nothing listens: requests to it fail as a stopped service would. */
export async function deadOrigin(): Promise<string> {
  const { origin, close } = await listen(() => undefined);
  await close();
  return origin;
}

type Handler = (req: IncomingMessage, res: ServerResponse, url: URL) => void | Promise<void>;

async function listen(handler: Handler): Promise<{ origin: string; close(): Promise<void> }> {
  const server: Server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    Promise.resolve(handler(req, res, url)).catch((error: unknown) => {
      if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain; charset=utf-8' });
      res.end(`stand-in failure: ${String(error)}`);
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

function notFound(res: ServerResponse): void {
  res.writeHead(404, { 'content-type': 'application/json' }).end(JSON.stringify({ error: 'not found' }));
}
