// Holds the window's close while a call is not yet saved: closing then first runs `save`; and,
// in a browser, has the page ask before it unloads while a call could not be stored.
//
//   useSaveOnClose(services, recording || summaryPending, saveUnsavedCall);
//   useAskBeforeUnload(services, saveRefused);

import { useEffect } from 'react';
import type { MeetingServices, RemoveListener } from './services';

export function useSaveOnClose(
  services: Pick<MeetingServices, 'onCloseRequested'>,
  unsaved: boolean,
  save: () => Promise<void>,
): void {
  useEffect(() => {
    if (!unsaved) return;
    let remove: RemoveListener | null = null;
    let ended = false;
    void services.onCloseRequested(save).then((stop) => {
      if (ended) void stop?.();
      else remove = stop;
    });
    return () => {
      ended = true;
      void remove?.();
    };
  }, [services, unsaved, save]);
}

export function useAskBeforeUnload(services: Pick<MeetingServices, 'askBeforeUnload'>, ask: boolean): void {
  useEffect(() => {
    if (!ask) return;
    return services.askBeforeUnload() ?? undefined;
  }, [services, ask]);
}
