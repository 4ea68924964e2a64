// Stand-in for the product's hosted service: health, session tokens, chat, transcription and the
// usage beacon. Chat and transcription demand a token it issued and has not revoked.
//
//   const hosted = createHostedStandIn();
//   hosted.revokeTokens();          // every token issued so far is now refused with 401

import { StandIn, bearerToken, sendJson, type RecordedRequest } from './standIn';

export type HostedReplyKind = 'chat' | 'transcribe';
export interface HostedStandIn extends StandIn<HostedReplyKind> {
  /** Tokens issued and still accepted. */
  readonly tokens: Set<string>;
  /** Refuses every token issued so far, as when they expire. */
  revokeTokens(): void;
  /** The audio of a recorded transcription request, decoded from its base64. */
  audioOf(request: RecordedRequest): Buffer;
}

export const HOSTED_REFUSED_TOKEN = 'Session expired. Please restart the app.';

export function createHostedStandIn(options: { requireToken?: boolean } = {}): HostedStandIn {
  const requireToken = options.requireToken ?? true;
  const tokens = new Set<string>();
  let issued = 0;

  const authorised = (request: RecordedRequest, res: Parameters<typeof sendJson>[0]): boolean => {
    if (!requireToken) return true;
    const token = bearerToken(request);
    if (token !== null && tokens.has(token)) return true;
    sendJson(res, 401, { error: HOSTED_REFUSED_TOKEN });
    return false;
  };

  const standIn = new StandIn<HostedReplyKind>(
    'hosted',
    [
      { method: 'GET', path: '/health', handle: (_request, res) => sendJson(res, 200, { ok: true }) },
      {
        method: 'GET',
        path: '/track',
        handle: (_request, res) => {
          res.writeHead(204).end();
        },
      },
      {
        method: 'POST',
        path: '/auth/session',
        handle: (_request, res) => {
          issued += 1;
          const token = `session-${issued}-${Math.random().toString(36).slice(2, 10)}`;
          tokens.add(token);
          sendJson(res, 200, { token, expiresIn: 86400 });
        },
      },
      {
        method: 'POST',
        path: '/v1/chat',
        handle: (request, res) => {
          if (!authorised(request, res)) return;
          const body = request.json as { messages?: unknown } | undefined;
          if (!body || !Array.isArray(body.messages)) return sendJson(res, 400, { error: 'messages must be a list' });
          sendJson(res, 200, { content: standIn.nextReply('chat') });
        },
      },
      {
        method: 'POST',
        path: '/v1/transcribe',
        handle: (request, res) => {
          if (!authorised(request, res)) return;
          const body = request.json as { audioBase64?: unknown } | undefined;
          if (!body || typeof body.audioBase64 !== 'string') return sendJson(res, 400, { error: 'audioBase64 is required' });
          sendJson(res, 200, { text: standIn.nextReply('transcribe') });
        },
      },
    ],
    { chat: 'Stand-in hosted reply.', transcribe: 'Stand-in hosted transcript.' },
  );

  return Object.assign(standIn, {
    tokens,
    revokeTokens: () => tokens.clear(),
    audioOf: (request: RecordedRequest) =>
      Buffer.from(String((request.json as { audioBase64?: unknown } | undefined)?.audioBase64 ?? ''), 'base64'),
  });
}
