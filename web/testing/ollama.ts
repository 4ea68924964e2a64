// Stand-in for a local Ollama server: the model list and the OpenAI-compatible chat endpoint.
//
//   const ollama = createOllamaStandIn({ models: ['llama3.2:latest', 'qwen2.5:7b'] });

import { StandIn, sendJson } from './standIn';
import { chatCompletion } from './groq';

export type OllamaReplyKind = 'chat';
/** `models` may be reassigned: the next model list and chat see the new installation. */
export type OllamaStandIn = StandIn<OllamaReplyKind> & { models: string[] };

export function createOllamaStandIn(options: { models?: string[] } = {}): OllamaStandIn {
  const installed = (name: string) => standIn.models.some((model) => model === name || model === `${name}:latest`);

  const standIn: OllamaStandIn = Object.assign(new StandIn<OllamaReplyKind>(
    'ollama',
    [
      {
        method: 'GET',
        path: '/api/tags',
        handle: (_request, res) => {
          sendJson(res, 200, {
            models: standIn.models.map((name) => ({
              name,
              model: name,
              modified_at: '2025-01-01T00:00:00Z',
              size: 2019393189,
              digest: 'a80c4f17acd55265feec403c7aef86be0c25983ab279d83f3bcd3abbcb5b8b72',
              details: { format: 'gguf', family: 'llama', parameter_size: '3.2B', quantization_level: 'Q4_K_M' },
            })),
          });
        },
      },
      {
        method: 'POST',
        path: '/v1/chat/completions',
        handle: (request, res) => {
          const body = request.json as { model?: unknown; messages?: unknown } | undefined;
          if (!body || !Array.isArray(body.messages)) {
            return sendJson(res, 400, { error: { message: 'invalid request body', type: 'invalid_request_error', param: null, code: null } });
          }
          const model = typeof body.model === 'string' ? body.model : '';
          if (!installed(model)) {
            return sendJson(res, 404, {
              error: { message: `model "${model}" not found, try pulling it first`, type: 'api_error', param: null, code: null },
            });
          }
          sendJson(res, 200, chatCompletion(model, standIn.nextReply('chat')));
        },
      },
    ],
    { chat: 'Stand-in local reply.' },
  ), { models: options.models ?? ['llama3.2:latest'] });
  return standIn;
}
