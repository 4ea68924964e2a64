// @vitest-environment node
// The pre-call brief's request: the fixed sections, the placeholders of empty fields, the material.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startProviderHarness, type ProviderHarness } from '../../testing/providerHarness';
import { setLlmProvider } from '../providers/registry';
import { findProfile } from './profiles';
import { briefRequest, preCallBrief } from './preCallBrief';

const EMPTY = { name: '', company: '', notes: '' };

describe('the brief request', () => {
  it('puts placeholders in the four lines of an empty request and adds no material block', () => {
    const { messages, options } = briefRequest(EMPTY, findProfile('sales'));
    expect(messages[1]).toEqual({ role: 'user', content: 'Person: (unknown)\nCompany: (unknown)\nNotes:\n(none provided)' });
    expect(options).toEqual({ temperature: 0.3, maxTokens: 600 });
  });

  it('sends fields as typed: only an empty field is replaced, blanks are kept', () => {
    const { messages } = briefRequest({ name: 'Dana Whitfield', company: '  ', notes: 'Met at a fair.\nLikes data.' }, findProfile('sales'));
    expect(messages[1]!.content).toBe('Person: Dana Whitfield\nCompany:   \nNotes:\nMet at a fair.\nLikes data.');
  });

  it('lists the material, one line per passage, under its heading', () => {
    const material = [
      { source: 'Acme account', text: 'Acme renews in May.' },
      { source: 'Pricing', text: 'Pro is $30 per seat.' },
    ];
    const { messages } = briefRequest({ ...EMPTY, company: 'Acme' }, findProfile('sales'), material);
    expect(messages[1]!.content).toBe(
      'Person: (unknown)\nCompany: Acme\nNotes:\n(none provided)\n\n' +
        'Your material (for "Your Relevant Assets" — cite source names):\n' +
        '- [Acme account] Acme renews in May.\n- [Pricing] Pro is $30 per seat.',
    );
  });

  it('names the profile in the system message, always after "a"', () => {
    const system = briefRequest(EMPTY, findProfile('interview')).messages[0]!;
    expect(system.role).toBe('system');
    expect(system.content.split('\n')[0]).toBe('Produce a concise pre-call brief in Markdown for a Interview Prep call,');
    expect(system.content).toContain('## Who\n## Likely Priorities\n## Your Relevant Assets\n## Suggested Opening\n');
    expect(system.content.endsWith('company. Keep it to one screen.')).toBe(true);
  });
});

describe('preCallBrief', () => {
  let harness: ProviderHarness;
  beforeAll(async () => {
    harness = await startProviderHarness({ hostedRequiresToken: false });
  });
  afterAll(() => harness.close());

  it('resolves to the reply through the chosen provider, without naming a model', async () => {
    harness.fresh();
    setLlmProvider('proxy');
    harness.site.hosted.queueReplies('chat', '## Who\nLimited info — confirm on the call');
    expect(await preCallBrief(EMPTY, '', findProfile('sales'))).toBe('## Who\nLimited info — confirm on the call');
    const [sent] = harness.site.hosted.requestsTo('/v1/chat');
    expect(sent!.json).toMatchObject({ temperature: 0.3, max_tokens: 600 });
    expect(sent!.json).not.toHaveProperty('model');
  });
});
