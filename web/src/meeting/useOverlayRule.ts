// The overlay is shown and pinned exactly while a call records and the main window lacks the focus.

import { useEffect, type MutableRefObject } from 'react';
import type { MeetingServices } from './services';

export function useOverlayRule(services: MeetingServices, recording: MutableRefObject<boolean>): void {
  useEffect(() => {
    let unmounted = false;
    let remove: (() => Promise<void>) | null = null;
    void services
      .watchMainFocus((focused) => {
        void services.showOverlay(recording.current && !focused);
      })
      .then((stop) => {
        if (unmounted) void stop?.();
        else remove = stop;
      });
    return () => {
      unmounted = true;
      void remove?.();
    };
  }, [services, recording]);
}
