// @vitest-environment node
// The action-item task: the request it sends, and how it reads the model's reply, however untidy.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startProviderHarness, type ProviderHarness } from '../../testing/providerHarness';
import { setLlmProvider } from '../providers/registry';
import { ACTIONS_PROMPT, actionsRequest, extractActions, parseActions } from './actionItems';
import { findProfile } from './profiles';

const task = (title: string) => ({ type: 'task', title, detail: `${title} soon.` });

describe('parseActions', () => {
  it.each([
    ['a plain array', '[{"type":"email","title":"Send deck","detail":"Today."}]', [{ type: 'email', title: 'Send deck', detail: 'Today.' }]],
    [
      'an array in a code fence between prose',
      'Here you go:\n```json\n[{"type":"crm-note","title":"Budget 50k","detail":"Q3."}]\n```\nHope it helps.',
      [{ type: 'crm-note', title: 'Budget 50k', detail: 'Q3.' }],
    ],
    ['an empty array', '[]', []],
    ['no brackets at all', 'No actions were implied.', []],
    ['a bracketed word before the array', 'See [below]: [{"type":"task","title":"A","detail":""}]', []],
    ['a closing bracket before the opening one', '] nothing [', []],
    ['JSON that does not parse', '[{"type":"task","title":"A",}]', []],
    ['elements that are no objects', '[1, "task", ["meeting"]]', []],
  ])('reads %s', (_case, reply, expected) => {
    expect(parseActions(reply)).toEqual(expected);
  });

  it('drops elements of another type, without a text title, or null before keeping the first five', () => {
    const reply = JSON.stringify([
      { type: 'call', title: 'Ring them' },
      { type: 'task', title: 42 },
      null,
      { type: 'Task', title: 'Wrong case' },
      ...['1', '2', '3', '4', '5', '6', '7'].map(task),
    ]);
    expect(parseActions(reply).map((item) => item.title)).toEqual(['1', '2', '3', '4', '5']);
  });

  it('cuts the title and detail to their limits and makes a missing or null detail empty', () => {
    const [long, missing, nulled, numeric] = parseActions(
      JSON.stringify([
        { type: 'task', title: 'x'.repeat(200), detail: 'y'.repeat(700) },
        { type: 'task', title: '' },
        { type: 'task', title: 'n', detail: null },
        { type: 'task', title: 'd', detail: 12 },
      ]),
    );
    expect(long!.title).toHaveLength(160);
    expect(long!.detail).toHaveLength(600);
    expect(missing).toEqual({ type: 'task', title: '', detail: '' });
    expect(nulled!.detail).toBe('');
    expect(numeric!.detail).toBe('12');
  });

  it('never leaves half of a character at the end of a cut title', () => {
    const [item] = parseActions(JSON.stringify([{ type: 'task', title: `${'x'.repeat(159)}😀` }]));
    expect(item!.title).toBe('x'.repeat(159));
    expect(() => encodeURIComponent(item!.title)).not.toThrow();
  });

  it('keeps a meeting time and length as given, and a length written as text as its number', () => {
    const [given, asText, absent] = parseActions(
      JSON.stringify([
        { type: 'meeting', title: 'Demo', detail: 'd', when: '2026-03-02T15:00:00Z', durationMins: 45 },
        { type: 'meeting', title: 'Demo', detail: 'd', when: 'next Tuesday', durationMins: '60' },
        { type: 'meeting', title: 'Demo', detail: 'd' },
      ]),
    );
    expect(given).toEqual({ type: 'meeting', title: 'Demo', detail: 'd', when: '2026-03-02T15:00:00Z', durationMins: 45 });
    expect(asText).toMatchObject({ when: 'next Tuesday', durationMins: 60 });
    expect(absent).not.toHaveProperty('when');
    expect(absent).not.toHaveProperty('durationMins');
  });
});

describe('the action-item request', () => {
  it('sends the fixed prompt and the profile name over the last 8,000 characters of the transcript', () => {
    const transcript = `You: ${'a'.repeat(9000)}`;
    const { messages, options } = actionsRequest(transcript, findProfile('cs'));
    expect(messages[0]).toEqual({ role: 'system', content: ACTIONS_PROMPT });
    expect(messages[1]!.content).toBe(`Profile: Client / CS\nTranscript (You/Them):\n${transcript.slice(-8000)}`);
    expect(options).toEqual({ temperature: 0.2, maxTokens: 600 });
    expect(ACTIONS_PROMPT.split('\n')).toHaveLength(8);
  });
});

describe('extractActions', () => {
  let harness: ProviderHarness;
  beforeAll(async () => {
    harness = await startProviderHarness({ hostedRequiresToken: false });
  });
  afterAll(() => harness.close());
  beforeEach(() => {
    harness.fresh();
    setLlmProvider('proxy');
  });

  it('makes one chat request without a model and reads the items out of the reply', async () => {
    harness.site.hosted.queueReplies('chat', 'Sure! [{"type":"email","title":"Recap","detail":"Send the recap."}]');

    const items = await extractActions('Them: Send me a recap.', 'k', findProfile('sales'));

    expect(items).toEqual([{ type: 'email', title: 'Recap', detail: 'Send the recap.' }]);
    const sent = harness.site.hosted.requestsTo('/v1/chat');
    expect(sent).toHaveLength(1);
    expect(sent[0]!.json).toMatchObject({ temperature: 0.2, max_tokens: 600 });
    expect(sent[0]!.json).not.toHaveProperty('model');
  });

  it('rejects with the provider message when the request fails', async () => {
    harness.site.hosted.failNext(500, { error: 'upstream down' }, { path: '/v1/chat' });
    await expect(extractActions('Them: Hi.', 'k', findProfile('sales'))).rejects.toThrow('upstream down');
  });
});
