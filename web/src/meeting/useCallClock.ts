// The call clock: while a call records, `tick` runs once a second to bring the elapsed time up to date.

import { useEffect } from 'react';

export function useCallClock(recording: boolean, tick: () => void): void {
  useEffect(() => {
    if (!recording) return;
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [recording, tick]);
}
