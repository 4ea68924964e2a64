// The overlay is shown and pinned exactly while a call records and the main window lacks the focus.

import { useEffect } from 'react';
import type { MeetingServices } from './services';

export function useOverlayRule(services: MeetingServices, isRecording: () => boolean): void {
  useEffect(() => {
    let unmounted = false;
    let remove: (() => Promise<void>) | null = null;
    void services
      .watchMainFocus((focused) => {
        void services.showOverlay(isRecording() && !focused);
      })
      .then((stop) => {
        if (unmounted) void stop?.();
        else remove = stop;
      });
    return () => {
      unmounted = true;
      void remove?.();
    };
  }, [services, isRecording]);
}
