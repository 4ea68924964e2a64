// Events, focus and the overlay window through the shell, and their absence in a browser.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../testing/fakeShell';
import { deferred } from '../../testing/fakeMeetingServices';
import { emitEvent, isDesktop, listenEvent, onCloseRequested, showOverlay, watchMainFocus } from './windows';

let shell: FakeShell | undefined;
afterEach(() => shell?.remove());

describe('in an ordinary browser', () => {
  it('does nothing and yields no listeners', async () => {
    expect(isDesktop()).toBe(false);
    await expect(emitEvent('hud:coach', 'x')).resolves.toBeUndefined();
    await expect(showOverlay(true)).resolves.toBeUndefined();
    await expect(listenEvent('hud:coach', () => undefined)).resolves.toBeNull();
    await expect(watchMainFocus(() => undefined)).resolves.toBeNull();
    await expect(onCloseRequested(async () => undefined)).resolves.toBeNull();
  });
});

describe('inside the desktop shell', () => {
  it('is detected afresh at every call', () => {
    expect(isDesktop()).toBe(false);
    shell = installFakeShell();
    expect(isDesktop()).toBe(true);
    shell.remove();
    expect(isDesktop()).toBe(false);
  });

  it('hands listeners the payload alone, until removed in page and shell', async () => {
    shell = installFakeShell();
    const received: unknown[] = [];
    const remove = await listenEvent('hud:answer', (payload) => received.push(payload));
    await emitEvent('hud:answer', 'Say the price.');
    await emitEvent('hud:clear', null);
    expect(received).toEqual(['Say the price.']);

    await remove!();
    await emitEvent('hud:answer', 'late');
    expect(received).toEqual(['Say the price.']);
    expect(shell.listenerCount()).toBe(0);
    expect(shell.callbackCount()).toBe(0);
  });

  it('removes quietly in the page when the shell fails to unlisten', async () => {
    shell = installFakeShell();
    const received: unknown[] = [];
    const remove = await listenEvent('hud:coach', (payload) => received.push(payload));
    shell.fail('plugin:event|unlisten', 'unlisten refused');
    await expect(remove!()).resolves.toBeUndefined();
    shell.deliver('hud:coach', 'late');
    expect(received).toEqual([]);
  });

  it('yields null when the shell refuses the event name', async () => {
    shell = installFakeShell();
    await expect(listenEvent('hud answer', () => undefined)).resolves.toBeNull();
    expect(shell.callbackCount()).toBe(0);
  });

  it('swallows a refused emit', async () => {
    shell = installFakeShell();
    await expect(emitEvent('bad name!', 1)).resolves.toBeUndefined();
  });

  it('reports focus as true and blur as false; one remove stops both', async () => {
    shell = installFakeShell();
    const seen: boolean[] = [];
    const remove = await watchMainFocus((focused) => seen.push(focused));
    shell.deliver('window:blur', null);
    shell.deliver('window:focus', null);
    expect(seen).toEqual([false, true]);

    await remove!();
    shell.deliver('window:blur', null);
    expect(seen).toEqual([false, true]);
    expect(shell.listenerCount()).toBe(0);
  });

  it('yields null and leaves no focus listener behind when the blur registration fails', async () => {
    shell = installFakeShell();
    let listens = 0;
    shell.answer('plugin:event|listen', () => {
      listens += 1;
      if (listens === 2) throw 'listen refused';
      return listens;
    });
    const seen: boolean[] = [];
    await expect(watchMainFocus((focused) => seen.push(focused))).resolves.toBeNull();
    expect(shell.callsTo('plugin:event|unlisten')).toEqual([{ event: 'window:focus', eventId: 1 }]);
    expect(shell.callbackCount()).toBe(0);
  });

  it('shows the overlay and then pins it on top; hides it on false', async () => {
    shell = installFakeShell();
    await showOverlay(true);
    await showOverlay(false);
    expect(shell.calls.map((call) => [call.cmd, call.args])).toEqual([
      ['plugin:window|get_all_windows', {}],
      ['plugin:window|show', { label: 'overlay' }],
      ['plugin:window|set_always_on_top', { label: 'overlay', alwaysOnTop: true }],
      ['plugin:window|get_all_windows', {}],
      ['plugin:window|hide', { label: 'overlay' }],
    ]);
  });

  it('changes nothing when no window is labelled overlay', async () => {
    shell = installFakeShell({ windows: ['main'] });
    await showOverlay(true);
    expect(shell.calls.map((call) => call.cmd)).toEqual(['plugin:window|get_all_windows']);
  });

  it('completes quietly when pinning fails after the overlay is shown', async () => {
    shell = installFakeShell();
    shell.fail('plugin:window|set_always_on_top', 'not allowed');
    await expect(showOverlay(true)).resolves.toBeUndefined();
    expect(shell.callsTo('plugin:window|show')).toHaveLength(1);
  });
});

describe('a close request', () => {
  it.each([
    ['its save resolves', (save: ReturnType<typeof deferred<void>>) => save.resolve()],
    ['its save fails', (save: ReturnType<typeof deferred<void>>) => save.reject(new Error('storage full'))],
  ])('closes the window only once %s', async (_case, settle) => {
    shell = installFakeShell();
    const save = deferred<void>();
    await onCloseRequested(() => save.promise);
    shell.deliver('window:close-requested', null);
    await Promise.resolve();
    expect(shell.callsTo('plugin:window|destroy')).toEqual([]);
    settle(save);
    await vi.waitFor(() => expect(shell!.callsTo('plugin:window|destroy')).toEqual([{}]), { timeout: 60_000 });
  });

  it('is no longer answered once removed, so the shell closes at once', async () => {
    shell = installFakeShell();
    const remove = await onCloseRequested(async () => undefined);
    await remove!();
    expect(shell.listenerCount('window:close-requested')).toBe(0);
  });
});
