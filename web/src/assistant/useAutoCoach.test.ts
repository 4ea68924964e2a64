// Tests of the automatic coach's timing and conditions, on fake timers.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { entry, fakeTasks, useTriggerHarness } from '../../testing/assistantHarness';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function setup() {
  const tasks = fakeTasks();
  const hook = renderHook(() => useTriggerHarness(tasks));
  const say = (count: number) => {
    const added = Array.from({ length: count }, (_, i) => entry('Them', `Point number ${i}.`));
    act(() => hook.result.current.say(...added));
  };
  const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  act(() => hook.result.current.setRecording(true));
  return { tasks, hook, say, wait };
}

describe('the automatic coach', () => {
  it('runs 18 s into a call once two entries are new, and moves the mark to the list length', async () => {
    const { tasks, hook, say, wait } = setup();
    say(3);
    await wait(17_999);
    expect(tasks.coachCalls).toHaveLength(0);
    await wait(1);
    expect(tasks.coachCalls).toHaveLength(1);
    expect(hook.result.current.state.autoCoachMark).toBe(3);
  });

  it('skips a tick with only one new entry and keeps the mark', async () => {
    const { tasks, hook, say, wait } = setup();
    say(2);
    await wait(18_000);
    await act(() => tasks.reply('tip'));
    say(1);
    await wait(18_000);
    expect(tasks.coachCalls).toHaveLength(1);
    expect(hook.result.current.state.autoCoachMark).toBe(2);
    say(1);
    await wait(18_000);
    expect(tasks.coachCalls).toHaveLength(2);
    expect(hook.result.current.state.autoCoachMark).toBe(4);
  });

  it('skips a tick while another task runs, and runs at the next one', async () => {
    const { tasks, hook, say, wait } = setup();
    say(2);
    act(() => void hook.result.current.askAnswer());
    await wait(18_000);
    expect(tasks.coachCalls).toHaveLength(0);
    expect(hook.result.current.state.autoCoachMark).toBe(0);
    await act(() => tasks.reply('answer'));
    await wait(18_000);
    expect(tasks.coachCalls).toHaveLength(1);
  });

  it('does not repeat a failed run on the same entries', async () => {
    const { tasks, say, wait } = setup();
    say(2);
    await wait(18_000);
    await act(() => tasks.fail('Groq chat failed (500)'));
    await wait(36_000);
    expect(tasks.coachCalls).toHaveLength(1);
  });

  it('restarts the 18-second period when Auto is switched off and on again', async () => {
    const { tasks, hook, say, wait } = setup();
    say(2);
    await wait(10_000);
    act(() => hook.result.current.setAutoCoach(false));
    await wait(30_000);
    expect(tasks.coachCalls).toHaveLength(0);
    act(() => hook.result.current.setAutoCoach(true));
    await wait(17_999);
    expect(tasks.coachCalls).toHaveLength(0);
    await wait(1);
    expect(tasks.coachCalls).toHaveLength(1);
  });

  it('stops when the call ends, while a run under way still lands its reply', async () => {
    const { tasks, hook, say, wait } = setup();
    say(2);
    await wait(18_000);
    act(() => hook.result.current.setRecording(false));
    await act(() => tasks.reply('late tip'));
    say(4);
    await wait(60_000);
    expect(tasks.coachCalls).toHaveLength(1);
    expect(hook.result.current.state.coachText).toBe('late tip');
    expect(tasks.events).toEqual([{ event: 'hud:coach', payload: 'late tip' }]);
  });
});
