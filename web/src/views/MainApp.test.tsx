// The main window: the top bar by call state, scrolling to the newest entry, the debug log and the UI mode.
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MainApp } from './MainApp';
import { fakeAppServices, fakeSettingsServices } from '../../testing/fakeAppServices';
import { saveSession } from '../history/callStore';
import { readHeldCounts } from '../history/heldCounts';
import type { KeptRecovery, RecoveryProgress } from '../meeting/keptCall';
import type { AppServices } from './appServices';

afterEach(cleanup);

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('MainApp', () => {
  async function renderApp(storage: Record<string, string> = {}, more: Partial<AppServices> = {}) {
    const settings = fakeSettingsServices();
    settings.secrets.set('Quillory.groqKey', 'gsk_good');
    for (const [key, value] of Object.entries(storage)) settings.storage.setItem(key, value);
    const services = Object.assign(fakeAppServices(settings), more);
    render(<MainApp services={services} />);
    await act(async () => {
      await Promise.resolve();
    });
    return { services, user: userEvent.setup() };
  }

  it('during a call the top bar swaps the idle controls for the recording ones and the banner shows', async () => {
    const { services, user } = await renderApp();
    services.meeting.captureOtherParty = async () => ({ stream: null, reason: 'unsupported' as const });
    expect(screen.getByTitle('Meeting profile')).toBeTruthy();
    await user.click(button('Start Call'));
    expect(screen.queryByRole('button', { name: 'Start Call' })).toBeNull();
    expect(screen.queryByTitle('Meeting profile')).toBeNull();
    expect(screen.getByTitle('Recording — this session is being transcribed')).toBeTruthy();
    expect(document.querySelector('.chip.on')?.textContent).toBe('You');
    expect(screen.getByText('00:00')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toContain("Couldn't capture the other participants' audio on this device.");
    expect(screen.getByText('Sales', { selector: '.tag' })).toBeTruthy();
    await user.click(button('End & Summarize'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(button('Start Call')).toBeTruthy();
  });

  it('scrolls the transcript to its end at each new entry', async () => {
    const { services, user } = await renderApp();
    await user.click(button('Start Call'));
    const scroller = document.querySelector('.pane.transcript .scroll') as HTMLElement;
    Object.defineProperty(scroller, 'scrollHeight', { value: 900, configurable: true });
    scroller.scrollTop = 0;
    services.meeting.segmenters[0].deliver();
    await act(async () => {
      services.meeting.transcriptions[0].reply.resolve('Hello');
    });
    expect(scroller.scrollTop).toBe(900);
  });

  it('offers the debug log in advanced mode only; opened before any line it shows nothing yet', async () => {
    const { user } = await renderApp({ 'quillory.uiMode': 'advanced' });
    await user.click(button('debug'));
    expect(screen.queryByRole('button', { name: 'debug' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Debug log' })).toBeNull();
    await user.click(button('Start Call'));
    expect(screen.getByRole('region', { name: 'Debug log' }).textContent).toContain('▶ You (mic) channel started');
    await user.click(button('hide'));
    expect(screen.queryByRole('region', { name: 'Debug log' })).toBeNull();
    expect(button('debug')).toBeTruthy();
  });

  it('simple mode marks the root; advanced does not', async () => {
    await renderApp();
    expect(document.querySelector('.app')?.className).toBe('app simple');
    cleanup();
    await renderApp({ 'quillory.uiMode': 'Advanced' });
    expect(document.querySelector('.app')?.className).toBe('app simple');
    cleanup();
    await renderApp({ 'quillory.uiMode': 'advanced' });
    expect(document.querySelector('.app')?.className).toBe('app');
  });

  it('remembers outside the record store how many calls it holds, as the history changes', async () => {
    const { services, user } = await renderApp();
    expect(readHeldCounts(services.storage)).toEqual({ calls: 0, documents: 0 });
    const call = { startedAt: 1, endedAt: 2, profileId: 'sales', entries: [{ id: 'e', t: 1, speaker: 'You' as const, text: 'Hi.' }], summary: '', followUp: '' };
    await saveSession(services.calls, { ...call, id: '1' });
    await saveSession(services.calls, { ...call, id: '2' });
    await user.click(screen.getByTitle('Session history & memory'));
    expect(readHeldCounts(services.storage)).toEqual({ calls: 2, documents: 0 });
  });

  it('an ended call whose summary failed and whose save was refused offers 💾 Save again, which saves it', async () => {
    const { services, user } = await renderApp();
    const accept = services.meeting.saveSession;
    let refuse = true;
    services.meeting.saveSession = vi.fn(async (call, alongside) => {
      if (refuse) throw Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' });
      return accept(call, alongside);
    });
    await user.click(button('Start Call'));
    services.meeting.segmenters[0].deliver();
    await act(async () => {
      services.meeting.transcriptions[0].reply.resolve('Hello');
    });
    await user.click(button('End & Summarize'));
    await act(async () => {
      services.meeting.summaries[0].reply.reject(new Error('Chat failed (429): slow down'));
    });
    expect(document.querySelector('.status-text')?.textContent).toBe(
      'Chat failed (429): slow down — The call is not saved: storage is full. Delete old calls in the history or export the notes.',
    );
    refuse = false;
    await user.click(button('💾 Save again'));
    expect(document.querySelector('.status-text')?.textContent).toBe('The call is saved to history now.');
    expect(services.meeting.saved).toMatchObject([{ summary: '', entries: [expect.objectContaining({ text: 'Hello' })] }]);
    expect(screen.queryByRole('button', { name: '💾 Save again' })).toBeNull();
  });

  it('draws the main window before the calls left kept are saved, and says how far that is and then what was kept', async () => {
    let report: (progress: RecoveryProgress) => void = () => undefined;
    let finish: (found: KeptRecovery) => void = () => undefined;
    const recoverKept = vi.fn((onProgress: (progress: RecoveryProgress) => void) => {
      report = onProgress;
      return new Promise<KeptRecovery>((resolve) => (finish = resolve));
    });
    const { services, user } = await renderApp({}, { recoverKept, startStatus: 'Earlier words.' });
    expect(button('Start Call')).toBeTruthy();
    expect(recoverKept).toHaveBeenCalledOnce();
    const status = () => document.querySelector('.status-text')?.textContent;

    const call = { startedAt: 1, endedAt: 2, profileId: 'sales', entries: [{ id: 'e', t: 1, speaker: 'You' as const, text: 'Kept words.' }], summary: '', followUp: '' };
    await user.click(screen.getByTitle('Session history & memory'));
    await saveSession(services.calls, { ...call, id: '1' });
    act(() => report({ done: 1, total: 3 }));
    expect(status()).toBe('Earlier words. Saving the calls that were running when Quillory stopped to the history: 1 of 3.');
    expect(screen.getAllByText('Kept words.').length).toBeGreaterThan(0);

    await act(async () => finish({ recovered: [1, 2, 3].map((n) => ({ id: String(n), lines: 1, beside: false })), unrecovered: [], damaged: 0 }));
    expect(status()).toBe('Earlier words. The 3 calls that were running when Quillory stopped were kept, in the history.');
  });
});
