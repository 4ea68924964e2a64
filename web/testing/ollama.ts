// Stand-in for a local Ollama server: the model list and the OpenAI-compatible chat endpoint.
//
//   const ollama = createOllamaStandIn({ models: ['llama3.2:latest', 'qwen2.5:7b'] });

import { StandIn, sendJson } from './standIn';
import { chatCompletion } from './groq';

export type OllamaReplyKind = 'chat';
export type OllamaStandIn = StandIn<OllamaReplyKind> & { models: string[] };

export function createOllamaStandIn(options: { models?: string[] } = {}): OllamaStandIn {
  const state = { models: options.models ?? ['llama3.2:latest'] };
  const installed = (name: string) => state.models.some((model) => model === name || model === `${name}:latest`);

  const standIn: StandIn<OllamaReplyKind> = new StandIn<OllamaReplyKind>(
    'ollama',
    [
      {
        method: 'GET',
        path: '/api/tags',
        handle: (_request, res) => {
          sendJson(res, 200, {
            models: state.models.map((name) => ({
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
  );
  return Object.defineProperty(standIn, 'models', {
    get: () => state.models,
    set: (models: string[]) => {
      state.models = models;
    },
  }) as OllamaStandIn;
}
