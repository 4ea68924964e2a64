// What every stand-in service shares: the record of requests received, failures it is told to
// give, queued reply texts, and the small HTTP helpers its routes use.
//
//   groq.failNext(401, { error: { message: 'Invalid API Key' } });
//   groq.queueReplies('chat', 'Ask about their budget.');
//   expect(groq.requests.at(-1)?.json).toMatchObject({ model: 'llama-3.3-70b-versatile' });

import type { IncomingHttpHeaders, IncomingMessage, ServerResponse } from 'node:http';
import { parseMultipart, type MultipartForm } from './multipart';

export interface RecordedRequest {
  method: string;
  /** Path below the stand-in's mount prefix, without the query. */
  path: string;
  query: Record<string, string>;
  headers: IncomingHttpHeaders;
  body: Buffer;
  /** The body parsed, when it was sent as JSON and parses. */
  json?: unknown;
  /** The body parsed, when it was sent as multipart/form-data and parses. */
  form?: MultipartForm;
}

export interface FailureSpec {
  status: number;
  /** Text is sent as it is; anything else as JSON. */
  body?: unknown;
  statusText?: string;
  /** Only requests to this path fail; other paths pass. */
  path?: string;
  /** How many requests fail; 'always' until `reset`. */
  times?: number | 'always';
  /** Close the connection without a reply instead (the page sees a network error). */
  drop?: boolean;
}

export type RouteHandler = (request: RecordedRequest, res: ServerResponse) => void | Promise<void>;

export interface Route {
  method: string;
  path: string;
  handle: RouteHandler;
}

/** One stand-in service: mount it on a server with `handle`, inspect it in tests. */
export class StandIn<ReplyKind extends string = string> {
  readonly requests: RecordedRequest[] = [];
  private failures: Array<FailureSpec & { left: number }> = [];
  private replies = new Map<ReplyKind, string[]>();
  private delayMs = 0;

  constructor(
    readonly name: string,
    private readonly routes: Route[],
    private readonly defaultReplies: Record<ReplyKind, string>,
  ) {}

  /** The next request (to `spec.path`, when given) fails as described. */
  failNext(status: number, body?: unknown, spec: Omit<FailureSpec, 'status' | 'body'> = {}): void {
    this.fail({ ...spec, status, body });
  }

  /** Every request (to `spec.path`, when given) fails as described, until `reset`. */
  failAlways(status: number, body?: unknown, spec: Omit<FailureSpec, 'status' | 'body' | 'times'> = {}): void {
    this.fail({ ...spec, status, body, times: 'always' });
  }

  fail(spec: FailureSpec): void {
    const times = spec.times ?? 1;
    this.failures.push({ ...spec, left: times === 'always' ? Infinity : times });
  }

  /** The next requests of this kind answer with these texts, one each, in order. */
  queueReplies(kind: ReplyKind, ...texts: string[]): void {
    this.replies.set(kind, [...(this.replies.get(kind) ?? []), ...texts]);
  }

  /** Every reply waits this long, so a test can act while requests are in flight. */
  setDelay(ms: number): void {
    this.delayMs = ms;
  }

  reset(): void {
    this.requests.length = 0;
    this.failures = [];
    this.replies.clear();
    this.delayMs = 0;
  }

  requestsTo(path: string): RecordedRequest[] {
    return this.requests.filter((request) => request.path === path);
  }

  /** The next reply text of a kind: a queued one, else the default. */
  nextReply(kind: ReplyKind): string {
    const queued = this.replies.get(kind);
    return queued && queued.length > 0 ? (queued.shift() as string) : this.defaultReplies[kind];
  }

  /** Answers a request whose path (below the mount prefix) is given; false when no route has it. */
  async handle(req: IncomingMessage, res: ServerResponse, path: string, query: URLSearchParams): Promise<boolean> {
    allowCrossOrigin(res);
    if (req.method === 'OPTIONS') {
      res.writeHead(204).end();
      return true;
    }
    const routesOfPath = this.routes.filter((route) => route.path === path);
    if (routesOfPath.length === 0) return false;
    const request = await recordRequest(req, path, query);
    this.requests.push(request);
    if (this.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, this.delayMs));

    const failure = this.takeFailure(path);
    if (failure?.drop) {
      res.socket?.destroy();
      return true;
    }
    if (failure) {
      sendBody(res, failure.status, failure.body ?? '', failure.statusText);
      return true;
    }
    const route = routesOfPath.find((candidate) => candidate.method === req.method);
    if (!route) {
      sendJson(res, 405, { error: { message: `${req.method} not allowed on ${path}` } });
      return true;
    }
    await route.handle(request, res);
    return true;
  }

  private takeFailure(path: string): FailureSpec | undefined {
    const failure = this.failures.find((candidate) => candidate.path === undefined || candidate.path === path);
    if (!failure) return undefined;
    failure.left -= 1;
    if (failure.left <= 0) this.failures = this.failures.filter((candidate) => candidate !== failure);
    return failure;
  }
}

async function recordRequest(req: IncomingMessage, path: string, query: URLSearchParams): Promise<RecordedRequest> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  const body = Buffer.concat(chunks);
  const request: RecordedRequest = {
    method: req.method ?? 'GET',
    path,
    query: Object.fromEntries(query),
    headers: req.headers,
    body,
  };
  const contentType = req.headers['content-type'] ?? '';
  if (/json/i.test(contentType)) {
    try {
      request.json = JSON.parse(body.toString('utf8'));
    } catch {
      // Left without `json`: the route answers the malformed body.
    }
  }
  if (/^multipart\/form-data/i.test(contentType)) {
    try {
      request.form = parseMultipart(body, contentType);
    } catch {
      // Left without `form`: the route answers the malformed body.
    }
  }
  return request;
}

function allowCrossOrigin(res: ServerResponse): void {
  res.setHeader('access-control-allow-origin', '*');
  res.setHeader('access-control-allow-headers', 'authorization, content-type');
  res.setHeader('access-control-allow-methods', 'GET, POST, OPTIONS');
}

export function sendJson(res: ServerResponse, status: number, value: unknown): void {
  sendBody(res, status, value);
}

export function sendBody(res: ServerResponse, status: number, body: unknown, statusText?: string): void {
  const isText = typeof body === 'string';
  const payload = isText ? body : JSON.stringify(body);
  const headers = { 'content-type': isText ? 'text/plain; charset=utf-8' : 'application/json' };
  if (statusText === undefined) res.writeHead(status, headers);
  else res.writeHead(status, statusText, headers);
  res.end(payload);
}

/** The token of an `Authorization: Bearer …` header, or null. */
export function bearerToken(request: RecordedRequest): string | null {
  const header = request.headers.authorization;
  const match = typeof header === 'string' ? /^Bearer (.+)$/.exec(header) : null;
  return match ? match[1] : null;
}
