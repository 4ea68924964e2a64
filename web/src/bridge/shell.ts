// The one door to the desktop shell's page API; every other module goes through the bridge functions.
//
// The contract with the shell (native/ implements exactly this):
//
//   window.__QUILLORY_INTERNALS__ — defined by the shell's start-up script, at document start, in
//   the top frame of a packaged page only. Its presence (any value other than undefined) is the
//   desktop test. Members:
//
//   invoke(cmd: string, args: object) => Promise<unknown>
//     Resolves with the command's JSON reply (null for "nothing"); rejects with the bare error
//     string the command produced (not an Error object).
//
//   transformCallback(fn: (message: unknown) => void) => number
//     Registers fn and returns its callback id, which the page hands to the shell as `handler`.
//
//   unregisterCallback?(id: number) => void
//     Optional. Forgets a callback made by transformCallback; the page calls it after unlisten.
//
//   Application commands (plain names):
//     transcribe_local {audioBase64: string, mime: string}  → string
//     secret_get       {name: string}                      → string | null
//     secret_set       {name: string, value: string}       → null
//     secret_delete    {name: string}                      → null
//     system_audio_source {}  → "System audio" (main window only): the label of the audio input
//         the shell made from the system's output on the sound server, or rejects
//     data_room        {}  → {free, size, reserve, released} in bytes: the room on the volume of
//         the shell's data folder, whose reserve file (made here when missing and the disk roomy)
//         it holds back from the pages' store
//     data_room_release {} → the same once the reserve is given up ("released": what that freed)
//
//   Built-in commands:
//     plugin:window|get_all_windows   {}                                  → string[] (window labels)
//     plugin:window|show              {label: string}                     → null
//     plugin:window|hide              {label: string}                     → null
//     plugin:window|set_always_on_top {label: string, alwaysOnTop: boolean} → null
//     plugin:window|destroy           {}                                  → null; closes the
//         calling window (a page may close no other)
//     plugin:event|emit     {event: string, payload: unknown}  → null; delivers to every window
//     plugin:event|listen   {event: string, handler: number}   → number (the event id)
//         the shell then calls the callback `handler` with {event, payload, id} for each delivery
//     plugin:event|unlisten {event: string, eventId: number}   → null; stops that delivery
//
//     plugin:opener|open_url {url: string} → null once the system's handler took the URL; rejects
//         with the reason when none did ("No application is set up to open mailto: links")
//
//   Focus: when the current window gains or loses the keyboard focus, the shell delivers the
//   event "window:focus" or "window:blur" (payload null) to the listeners of that window only.
//
//   Downloads: when a download the page started (an object URL clicked with a download name) has
//   ended, the shell delivers "download:done" to the listeners of that window, with the payload
//   {url, name} (the file name it was saved under) or {url, error} (why it was not saved).
//
//   Closing: when the user closes a window whose page listens for "window:close-requested" (or the
//   app is asked to quit while the main page does), the shell delivers that event (payload null) to
//   that window only and keeps the window until the page calls plugin:window|destroy, or for at
//   most 5 s. A window without such a listener closes at once.
//
//   Restart: when a window's web process dies, the shell loads the window's page again with the
//   query parameter restarted=1 added; so does a program started again after it crashed.
//
//   Kept call: the main page emits "call:kept" with true once its running call is stored where a
//   later start finds it, and with false when it no longer is. A window that stopped reloading its
//   page tells of a kept call only after true.
//
//   Event names hold only letters, digits, hyphen, slash, colon and underscore; the shell refuses
//   other names by rejecting the listen or emit call.

export interface ShellEvent {
  event: string;
  payload: unknown;
  id: number;
}

interface ShellInternals {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (message: unknown) => void): number;
  unregisterCallback?(id: number): void;
}

declare global {
  interface Window {
    __QUILLORY_INTERNALS__?: ShellInternals;
  }
}

export const FOCUS_EVENT = 'window:focus';
export const BLUR_EVENT = 'window:blur';
export const CLOSE_REQUESTED_EVENT = 'window:close-requested';
/** Emitted by the main page: true once its running call is kept for a later start, false when no longer. */
export const CALL_KEPT_EVENT = 'call:kept';

/** The shell refused or a command failed; the message is the shell's own text. */
export class ShellError extends Error {
  constructor(reason: unknown) {
    super(shellErrorText(reason));
    this.name = 'ShellError';
  }
}

function shellErrorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function internals(): ShellInternals | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUILLORY_INTERNALS__;
}

export function hasShell(): boolean {
  return internals() !== undefined;
}

function requireInternals(): ShellInternals {
  const found = internals();
  if (found === undefined) throw new ShellError('The desktop shell is not present.');
  return found;
}

/** Runs a shell command; rejects with a ShellError carrying the command's error text. */
export async function invokeShell(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const shell = requireInternals();
  try {
    return await shell.invoke(cmd, args);
  } catch (reason) {
    throw new ShellError(reason);
  }
}

/**
 * Listens to a shell event; resolves with a function that stops the delivery, in the page at once
 * and then in the shell. Rejects when the shell refuses the registration.
 */
export async function listenShell(
  event: string,
  onEvent: (message: ShellEvent) => void,
): Promise<() => Promise<void>> {
  const shell = requireInternals();
  let active = true;
  const handler = shell.transformCallback((message) => {
    if (active) onEvent(message as ShellEvent);
  });
  let eventId: unknown;
  try {
    eventId = await invokeShell('plugin:event|listen', { event, handler });
  } catch (error) {
    active = false;
    shell.unregisterCallback?.(handler);
    throw error;
  }
  return async () => {
    if (!active) return;
    active = false;
    shell.unregisterCallback?.(handler);
    await invokeShell('plugin:event|unlisten', { event, eventId });
  };
}
