// Global events between the windows, the current window's focus, the overlay window, and saving
// before the main window closes.
//
// Outside the desktop shell every function here completes with nothing (or null), so callers never
// branch on the setting themselves.

import { BLUR_EVENT, CLOSE_REQUESTED_EVENT, FOCUS_EVENT, hasShell, invokeShell, listenShell } from './shell';

export type RemoveListener = () => Promise<void>;

const OVERLAY_LABEL = 'overlay';

export function isDesktop(): boolean {
  return hasShell();
}

/** Sends the event to every window; an event the shell does not deliver is simply lost. */
export async function emitEvent(event: string, payload: unknown): Promise<void> {
  if (!isDesktop()) return;
  try {
    await invokeShell('plugin:event|emit', { event, payload });
  } catch {
    // Delivery is best effort: the overlay keeps what it last showed.
  }
}

/** The handler receives the payload alone; null means no listener was made. */
export async function listenEvent(
  event: string,
  handler: (payload: unknown) => void,
): Promise<RemoveListener | null> {
  if (!isDesktop()) return null;
  let stop: RemoveListener;
  try {
    stop = await listenShell(event, (message) => handler(message.payload));
  } catch {
    return null;
  }
  // The page already ignores the event; a shell that fails to unlisten changes nothing for callers.
  return () => stop().catch(() => undefined);
}

/** Focus gives true, blur false; one remove function stops both. */
export async function watchMainFocus(handler: (focused: boolean) => void): Promise<RemoveListener | null> {
  if (!isDesktop()) return null;
  let stopFocus: RemoveListener;
  try {
    stopFocus = await listenShell(FOCUS_EVENT, () => handler(true));
  } catch {
    return null;
  }
  let stopBlur: RemoveListener;
  try {
    stopBlur = await listenShell(BLUR_EVENT, () => handler(false));
  } catch {
    await stopFocus().catch(() => undefined);
    return null;
  }
  return async () => {
    await Promise.allSettled([stopFocus(), stopBlur()]);
  };
}

/** Shows the overlay and pins it on top, or hides it; it never creates or closes a window. */
export async function showOverlay(visible: boolean): Promise<void> {
  if (!isDesktop()) return;
  try {
    const labels = await invokeShell('plugin:window|get_all_windows');
    if (!Array.isArray(labels) || !labels.includes(OVERLAY_LABEL)) return;
    if (!visible) {
      await invokeShell('plugin:window|hide', { label: OVERLAY_LABEL });
      return;
    }
    await invokeShell('plugin:window|show', { label: OVERLAY_LABEL });
    await invokeShell('plugin:window|set_always_on_top', { label: OVERLAY_LABEL, alwaysOnTop: true });
  } catch {
    // The overlay stays as it was (or shown but not pinned); the call goes on either way.
  }
}

/**
 * While the listener stands, closing this window (its close button, or the app asked to quit) waits
 * for `save` to settle, then closes. The shell closes anyway when the answer is late.
 */
export async function onCloseRequested(save: () => Promise<void>): Promise<RemoveListener | null> {
  if (!isDesktop()) return null;
  let stop: RemoveListener;
  try {
    stop = await listenShell(CLOSE_REQUESTED_EVENT, () => {
      void save()
        .catch(() => undefined)
        .then(() => invokeShell('plugin:window|destroy'))
        .catch(() => undefined);
    });
  } catch {
    return null;
  }
  return () => stop().catch(() => undefined);
}
