// A stand-in for the desktop shell's internals object, for unit tests of the pages.
//
//   const shell = installFakeShell({ windows: ['main', 'overlay'] });
//   shell.answer('secret_get', () => 'gsk_1');
//   shell.fail('secret_set', 'credential store failed');
//   shell.deliver('window:blur', null);
//   shell.remove();
//
// Events behave as the shell's do: emit reaches every listener of the name, listen yields an id,
// unlisten stops it; a refused name rejects like the shell's event-name rule.

import type { ShellEvent } from '../src/bridge/shell';

type CommandReply = (args: Record<string, unknown>) => unknown;

export interface ShellCall {
  cmd: string;
  args: Record<string, unknown>;
}

const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;

export class FakeShell {
  readonly calls: ShellCall[] = [];
  windows: string[];
  private readonly replies = new Map<string, CommandReply>();
  private readonly failures = new Map<string, unknown>();
  private readonly callbacks = new Map<number, (message: unknown) => void>();
  private readonly listeners = new Map<number, { event: string; handler: number }>();
  private nextId = 1;

  constructor(windows: string[]) {
    this.windows = windows;
  }

  /** The command replies with what `reply` returns. */
  answer(cmd: string, reply: CommandReply): void {
    this.replies.set(cmd, reply);
    this.failures.delete(cmd);
  }

  /** The command rejects with this value, as the shell sends it (a bare text for app commands). */
  fail(cmd: string, reason: unknown): void {
    this.failures.set(cmd, reason);
  }

  callsTo(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  /** What the shell does when it delivers an event to this window. */
  deliver(event: string, payload: unknown): void {
    for (const [id, listener] of this.listeners) {
      if (listener.event !== event) continue;
      const message: ShellEvent = { event, payload, id };
      this.callbacks.get(listener.handler)?.(message);
    }
  }

  listenerCount(event?: string): number {
    return [...this.listeners.values()].filter((listener) => event === undefined || listener.event === event).length;
  }

  callbackCount(): number {
    return this.callbacks.size;
  }

  remove(): void {
    delete window.__QUILLORY_INTERNALS__;
  }

  readonly internals = {
    invoke: async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
      this.calls.push({ cmd, args });
      if (this.failures.has(cmd)) throw this.failures.get(cmd);
      const reply = this.replies.get(cmd);
      if (reply) return reply(args);
      return this.builtIn(cmd, args);
    },
    transformCallback: (fn: (message: unknown) => void): number => {
      const id = this.nextId++;
      this.callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id: number): void => {
      this.callbacks.delete(id);
    },
  };

  private builtIn(cmd: string, args: Record<string, unknown>): unknown {
    switch (cmd) {
      case 'plugin:window|get_all_windows':
        return [...this.windows];
      case 'plugin:window|show':
      case 'plugin:window|hide':
      case 'plugin:window|set_always_on_top':
        if (!this.windows.includes(String(args.label))) throw `window not found: ${String(args.label)}`;
        return null;
      case 'plugin:window|destroy':
        return null;
      case 'plugin:event|emit':
        this.checkEventName(args.event);
        this.deliver(String(args.event), args.payload);
        return null;
      case 'plugin:event|listen': {
        this.checkEventName(args.event);
        const id = this.nextId++;
        this.listeners.set(id, { event: String(args.event), handler: Number(args.handler) });
        return id;
      }
      case 'plugin:event|unlisten':
        this.listeners.delete(Number(args.eventId));
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  }

  private checkEventName(name: unknown): void {
    if (typeof name !== 'string' || !EVENT_NAME.test(name)) {
      throw 'Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.';
    }
  }
}

export function installFakeShell(options: { windows?: string[] } = {}): FakeShell {
  const shell = new FakeShell(options.windows ?? ['main', 'overlay']);
  window.__QUILLORY_INTERNALS__ = shell.internals;
  return shell;
}
