// Tests of the coach, answer and catch-up tasks as MainApp runs them.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../types';
import { entry, fakeTasks, useTriggerHarness } from '../../testing/assistantHarness';

function setup(initial?: { apiKey?: string; profileId?: string }) {
  const tasks = fakeTasks();
  const hook = renderHook(() => useTriggerHarness(tasks, initial));
  const say = (...entries: TranscriptEntry[]) => {
    act(() => hook.result.current.say(...entries));
  };
  return { tasks, hook, say, state: () => hook.result.current.state };
}

const pricingDoc = { id: '1-a', name: 'Pricing', text: 'The enterprise plan costs 40 dollars per seat.', addedAt: 1 };
const securityDoc = { id: '2-b', name: 'Security', text: 'Enterprise data is encrypted at rest. Enterprise audits yearly.', addedAt: 2 };

describe('askAnswer', () => {
  it('grounds the answer in the best passages and names their sources once the reply is in', async () => {
    const { tasks, hook, say, state } = setup({ apiKey: '  gsk_key  ', profileId: 'cs' });
    tasks.docs = [securityDoc, pricingDoc];
    say(entry('Them', 'Hello.'), entry('You', 'Hi there.'), entry('Them', 'What does the enterprise plan cost?'));

    let answering!: Promise<void>;
    act(() => {
      answering = hook.result.current.askAnswer();
    });
    expect(state().busy).toBe('answer');
    expect(state().status).toBe('Answering the question just asked…');
    expect(tasks.answerCalls[0]).toEqual({
      request: {
        transcript: 'Them: Hello.\nYou: Hi there.\nThem: What does the enterprise plan cost?',
        grounding: [
          { source: 'Pricing', text: pricingDoc.text },
          { source: 'Security', text: securityDoc.text },
        ],
      },
      key: 'gsk_key',
      profileId: 'cs',
    });
    expect(state().answerSources).toEqual([]);

    await act(() => tasks.reply('Forty dollars a seat (Pricing).'));
    await act(() => answering);
    expect(state()).toMatchObject({
      answerText: 'Forty dollars a seat (Pricing).',
      answerSources: ['Pricing', 'Security'],
      busy: 'none',
      status: '',
    });
    expect(tasks.events).toEqual([{ event: 'hud:answer', payload: 'Forty dollars a seat (Pricing).' }]);
  });

  it('keeps the previous answer with its own sources when an attempt fails', async () => {
    const { tasks, hook, say, state } = setup();
    tasks.docs = [pricingDoc];
    say(entry('Them', 'What does the enterprise plan cost?'));
    act(() => void hook.result.current.askAnswer());
    await act(() => tasks.reply('Forty dollars.'));

    act(() => hook.result.current.setScreenText('Q3 revenue 1.2M'));
    act(() => void hook.result.current.askAnswer());
    await act(() => tasks.fail('Groq chat failed (401): Invalid API Key'));

    expect(state()).toMatchObject({
      answerText: 'Forty dollars.',
      answerSources: ['Pricing'],
      status: 'Groq chat failed (401): Invalid API Key',
      busy: 'none',
    });
    expect(tasks.events).toHaveLength(1);
  });

  it('takes the screen text along and names only the screen when no passage matches', async () => {
    const { tasks, hook, say, state } = setup();
    tasks.docs = [pricingDoc];
    say(entry('Them', 'How did the quarter go?'));
    act(() => hook.result.current.setScreenText('Q3 revenue 1.2M'));
    act(() => void hook.result.current.askAnswer());
    expect(tasks.answerCalls[0]!.request).toEqual({
      transcript: 'Them: How did the quarter go?',
      grounding: [],
      screenText: 'Q3 revenue 1.2M',
    });
    await act(() => tasks.reply('Revenue was 1.2M.'));
    expect(state().answerSources).toEqual(['Screen']);
  });

  it('says Listening… after an answer during a call, and nothing after the call ended', async () => {
    const { tasks, hook, say, state } = setup();
    say(entry('Them', 'Any question?'));
    act(() => hook.result.current.setRecording(true));
    act(() => void hook.result.current.askAnswer());
    await act(() => tasks.reply('Yes.'));
    expect(state().status).toBe('Listening…');

    act(() => void hook.result.current.askAnswer());
    act(() => hook.result.current.setRecording(false));
    await act(() => tasks.reply('Still yes.'));
    expect(state()).toMatchObject({ status: '', answerText: 'Still yes.' });
  });

  it('asks for nothing with an empty transcript', () => {
    const { tasks, hook, state } = setup();
    act(() => void hook.result.current.askAnswer());
    expect(state()).toMatchObject({ status: 'Nothing captured yet to answer from.', busy: 'none' });
    expect(tasks.answerCalls).toEqual([]);
  });

  it('drops a reply that lands after the next call started', async () => {
    const { tasks, hook, say, state } = setup();
    say(entry('Them', 'A question?'));
    act(() => void hook.result.current.askAnswer());
    act(() => hook.result.current.call.perform({ type: 'clear' }));
    await act(() => tasks.reply('An answer for the old call.'));
    expect(state()).toMatchObject({ answerText: '', answerSources: [], busy: 'none' });
    expect(tasks.events).toEqual([]);
  });
});

describe('runCoach', () => {
  it('coaches on the transcript with the three best passages and sends the reply to the overlay', async () => {
    const { tasks, hook, say, state } = setup();
    tasks.docs = [
      pricingDoc,
      securityDoc,
      { id: '3-c', name: 'Plans', text: 'Enterprise seats. Enterprise support. Enterprise onboarding.', addedAt: 3 },
      { id: '4-d', name: 'More', text: 'An enterprise note.', addedAt: 4 },
    ];
    say(entry('Them', 'Tell me about enterprise.'));
    act(() => void hook.result.current.runCoach());
    expect(state().busy).toBe('suggest');
    expect(state().status).toBe('');
    expect(tasks.coachCalls[0]!.grounding).toHaveLength(3);
    await act(() => tasks.reply('- Ask about seat count'));
    expect(state()).toMatchObject({ coachText: '- Ask about seat count', busy: 'none' });
    expect(tasks.events).toEqual([{ event: 'hud:coach', payload: '- Ask about seat count' }]);
  });

  it('runs without grounding when the knowledge base is empty', async () => {
    const { tasks, hook, say } = setup();
    say(entry('Them', 'Tell me about enterprise.'));
    act(() => void hook.result.current.runCoach());
    expect(tasks.coachCalls[0]!.grounding).toEqual([]);
  });

  it('keeps the previous coach card and shows the error when a run fails', async () => {
    const { tasks, hook, say, state } = setup();
    say(entry('Them', 'Hi.'));
    act(() => void hook.result.current.runCoach());
    await act(() => tasks.reply('First tip'));
    act(() => void hook.result.current.runCoach());
    await act(() => tasks.fail('Ollama is not reachable'));
    expect(state()).toMatchObject({ coachText: 'First tip', status: 'Ollama is not reachable', busy: 'none' });
    expect(tasks.events).toHaveLength(1);
  });

  it('does nothing with an empty transcript', () => {
    const { tasks, hook, state } = setup();
    act(() => void hook.result.current.runCoach());
    expect(tasks.coachCalls).toEqual([]);
    expect(state().busy).toBe('none');
  });
});

describe('catchMeUp', () => {
  it('catches up on the transcript without grounding and sends hud:catchup', async () => {
    const { tasks, hook, say, state } = setup();
    say(entry('Them', 'We covered pricing.'), entry('You', 'And security.'));
    act(() => void hook.result.current.catchMeUp());
    expect(state().busy).toBe('catchup');
    expect(tasks.catchUpCalls).toEqual([{ transcript: 'Them: We covered pricing.\nYou: And security.', key: 'gsk_test' }]);
    await act(() => tasks.reply('- Pricing\n- Security'));
    expect(state()).toMatchObject({ catchupText: '- Pricing\n- Security', busy: 'none', status: '' });
    expect(tasks.events).toEqual([{ event: 'hud:catchup', payload: '- Pricing\n- Security' }]);
  });

  it('changes nothing with an empty transcript', () => {
    const { tasks, hook, state } = setup();
    act(() => void hook.result.current.catchMeUp());
    expect(tasks.catchUpCalls).toEqual([]);
    expect(state()).toMatchObject({ busy: 'none', status: '' });
  });

  it('sends an empty reply on too, for the overlay to ignore', async () => {
    const { tasks, hook, say } = setup();
    say(entry('Them', 'Hm.'));
    act(() => void hook.result.current.catchMeUp());
    await act(() => tasks.reply(''));
    expect(tasks.events).toEqual([{ event: 'hud:catchup', payload: '' }]);
  });
});
