// A ref that follows a state value after each redraw, for callbacks and timers made once.
//
//   const keyMirror = useMirror(apiKey);
//   setInterval(() => send(keyMirror.current.trim()), 1000);
//
// The ref may also be written at once (a provider just selected) before the next redraw catches up. The
// call's own state has no mirrors: its owner (`useCallState`) gives the state of this moment.

import { useEffect, useRef, type MutableRefObject } from 'react';

export function useMirror<T>(value: T): MutableRefObject<T> {
  const mirror = useRef(value);
  useEffect(() => {
    mirror.current = value;
  });
  return mirror;
}
