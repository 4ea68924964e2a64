// The one owner of the main window's call: holds the `CallState`, changes it only by `perform`ing
// intents, and redraws the component that uses it after each change.
//
//   const [state, call] = useCallState(() => initialCallState(Date.now(), []));
//   const tag = call.current();                                  // the call a task was asked in
//   call.perform({ type: 'showReply', kind: 'coach', text, call: tag });   // dropped if stale
//   <p>{state.coachText}</p>
//
// `state` is what the view draws; callbacks and timers made once read `call.get()`, which is up to
// date at once, even before the redraw.

import { useEffect, useState } from 'react';
import { isCurrentCall, perform, type CallIntent, type CallState } from './callState';

export interface CallStateOwner {
  get(): CallState;
  perform(intent: CallIntent): void;
  /** The tag of the call on show now. */
  current(): number;
  isCurrent(call: number): boolean;
  /** `listener` runs after every change. */
  subscribe(listener: () => void): () => void;
}

export function createCallStateOwner(initial: CallState): CallStateOwner {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    perform(intent) {
      const next = perform(state, intent);
      if (next === state) return;
      state = next;
      listeners.forEach((listener) => listener());
    },
    current: () => state.call,
    isCurrent: (call) => isCurrentCall(state, call),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useCallState(initial: () => CallState): readonly [CallState, CallStateOwner] {
  const [owner] = useState(() => createCallStateOwner(initial()));
  const [state, setState] = useState(owner.get);
  // A plain state update, not an external store's: a change made while a capture opens is drawn
  // when React schedules it, and does not hold up the audio graph in a microtask.
  useEffect(() => {
    const stop = owner.subscribe(() => setState(owner.get()));
    setState(owner.get());
    return stop;
  }, [owner]);
  return [state, owner] as const;
}
