// Stand-in for Groq's OpenAI-compatible API (paths below /openai/v1), with a bearer-key check.
//
//   const groq = createGroqStandIn({ key: 'gsk_test' });
//   groq.queueReplies('transcribe', 'hello there');

import { StandIn, bearerToken, sendJson, type RecordedRequest } from './standIn';
import type { ServerResponse } from 'node:http';

export type GroqReplyKind = 'chat' | 'transcribe';
export type GroqStandIn = StandIn<GroqReplyKind> & { readonly key: string };

export const GROQ_TEST_KEY = 'gsk_test_key';
export const GROQ_MODELS = ['llama-3.3-70b-versatile', 'whisper-large-v3-turbo'];

export function createGroqStandIn(options: { key?: string } = {}): GroqStandIn {
  const key = options.key ?? GROQ_TEST_KEY;
  const authorised = (request: RecordedRequest, res: ServerResponse): boolean => {
    if (bearerToken(request) === key) return true;
    sendJson(res, 401, groqError('Invalid API Key', 'invalid_api_key'));
    return false;
  };

  const standIn: StandIn<GroqReplyKind> = new StandIn<GroqReplyKind>(
    'groq',
    [
      {
        method: 'GET',
        path: '/openai/v1/models',
        handle: (request, res) => {
          if (!authorised(request, res)) return;
          sendJson(res, 200, {
            object: 'list',
            data: GROQ_MODELS.map((id) => ({ id, object: 'model', created: 1700000000, owned_by: 'stand-in', active: true })),
          });
        },
      },
      {
        method: 'POST',
        path: '/openai/v1/audio/transcriptions',
        handle: (request, res) => {
          if (!authorised(request, res)) return;
          const form = request.form;
          if (!form) return sendJson(res, 400, groqError('request must be multipart/form-data'));
          if (!form.files.file) return sendJson(res, 400, groqError("file or url must be provided"));
          if (!form.fields.model) return sendJson(res, 400, groqError("'model' : property 'model' is missing"));
          sendJson(res, 200, { text: ` ${standIn.nextReply('transcribe')}`, x_groq: { id: `req_${standIn.requests.length}` } });
        },
      },
      {
        method: 'POST',
        path: '/openai/v1/chat/completions',
        handle: (request, res) => {
          if (!authorised(request, res)) return;
          const body = request.json as { model?: unknown; messages?: unknown } | undefined;
          if (!body) return sendJson(res, 400, groqError('We could not parse the JSON body of your request.'));
          if (typeof body.model !== 'string') return sendJson(res, 400, groqError("'model' : property 'model' is missing"));
          if (!Array.isArray(body.messages)) return sendJson(res, 400, groqError("'messages' : property 'messages' is missing"));
          sendJson(res, 200, chatCompletion(body.model, standIn.nextReply('chat')));
        },
      },
    ],
    { chat: 'Stand-in chat reply.', transcribe: 'Stand-in transcript.' },
  );
  return Object.assign(standIn, { key });
}

function groqError(message: string, code?: string) {
  return { error: { message, type: 'invalid_request_error', ...(code ? { code } : {}) } };
}

/** An OpenAI-style chat completion; Ollama's compatible endpoint answers in the same shape. */
export function chatCompletion(model: string, content: string) {
  return {
    id: 'chatcmpl-stand-in',
    object: 'chat.completion',
    created: Math.floor(Date.now() / 1000),
    model,
    choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
    usage: { prompt_tokens: 1, completion_tokens: 1, total_tokens: 2 },
  };
}
