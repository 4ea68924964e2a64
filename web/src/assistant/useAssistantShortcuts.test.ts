// Tests of the answer and catch-up shortcuts of the main window.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { entry, fakeTasks, useTriggerHarness } from '../../testing/assistantHarness';

afterEach(cleanup);

function setup(withTranscript = true) {
  const tasks = fakeTasks();
  const hook = renderHook(() => useTriggerHarness(tasks));
  if (withTranscript) act(() => hook.result.current.say(entry('Them', 'What is the price?')));
  return { tasks, hook };
}

function press(init: KeyboardEventInit, target: EventTarget = window): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

describe('the assistant shortcuts', () => {
  it.each([
    ['Ctrl+Enter answers', { ctrlKey: true, key: 'Enter' }, 'answer'],
    ['Cmd+Enter answers', { metaKey: true, key: 'Enter' }, 'answer'],
    ['Ctrl+U catches up', { ctrlKey: true, key: 'u' }, 'catchup'],
    ['Ctrl+Shift+U catches up', { ctrlKey: true, shiftKey: true, key: 'U' }, 'catchup'],
    ['Cmd+U catches up', { metaKey: true, key: 'u' }, 'catchup'],
  ])('%s and prevents the default action', (_name, init, busy) => {
    const { hook } = setup();
    const event = press(init);
    expect(event.defaultPrevented).toBe(true);
    expect(hook.result.current.state.busy).toBe(busy);
  });

  it.each([
    ['Enter alone', { key: 'Enter' }],
    ['Alt+Enter', { altKey: true, key: 'Enter' }],
    ['Ctrl+I', { ctrlKey: true, key: 'i' }],
  ])('leaves %s alone', (_name, init) => {
    const { hook, tasks } = setup();
    const event = press(init);
    expect(event.defaultPrevented).toBe(false);
    expect(hook.result.current.state.busy).toBe('none');
    expect(tasks.answerCalls.length + tasks.catchUpCalls.length).toBe(0);
  });

  it('works from inside a text field', () => {
    const { hook } = setup();
    const field = document.body.appendChild(document.createElement('textarea'));
    press({ ctrlKey: true, key: 'Enter' }, field);
    expect(hook.result.current.state.busy).toBe('answer');
    field.remove();
  });

  it('drops a press while a task runs but still prevents its default action', () => {
    const { hook, tasks } = setup();
    press({ ctrlKey: true, key: 'u' });
    const event = press({ ctrlKey: true, key: 'Enter' });
    expect(event.defaultPrevented).toBe(true);
    expect(tasks.answerCalls).toEqual([]);
    expect(hook.result.current.state.busy).toBe('catchup');
  });

  it('shows the empty-transcript text for Ctrl+Enter and does nothing for Ctrl+U', () => {
    const { hook } = setup(false);
    press({ ctrlKey: true, key: 'u' });
    expect(hook.result.current.state.status).toBe('');
    press({ ctrlKey: true, key: 'Enter' });
    expect(hook.result.current.state).toMatchObject({ status: 'Nothing captured yet to answer from.', busy: 'none' });
  });

  it('stops listening when the window unmounts', () => {
    const { hook, tasks } = setup();
    hook.unmount();
    const event = press({ ctrlKey: true, key: 'Enter' });
    expect(event.defaultPrevented).toBe(false);
    expect(tasks.answerCalls).toEqual([]);
  });
});
