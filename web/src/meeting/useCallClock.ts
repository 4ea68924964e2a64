// The call clock: whole seconds since the call's start, counted while a call records.

import { useEffect, useState, type MutableRefObject } from 'react';

export function useCallClock(recording: boolean, startTime: MutableRefObject<number>, now: () => number) {
  const [elapsedSec, setElapsedSec] = useState(0);
  useEffect(() => {
    if (!recording) return;
    const timer = setInterval(() => {
      setElapsedSec(Math.floor((now() - startTime.current) / 1000));
    }, 1000);
    return () => clearInterval(timer);
  }, [recording, startTime, now]);
  return [elapsedSec, setElapsedSec] as const;
}
