// Completing onboarding inside MainApp: the providers and key it stores, simple mode, the flag, and the
// status line through the OCR warm-up.
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MainApp } from '../MainApp';
import { fakeAppServices, fakeSettingsServices, type FakeSettingsServices } from '../../../testing/fakeAppServices';
import { STATUS_KEY_NOT_SAVED } from './useOnboarding';
import { ONBOARDED_KEY } from '../../lib/storageKeys';

const warmUp = vi.hoisted(() => ({ finish: () => {}, report: (_progress: number, _status: string) => {} }));

vi.mock('../../screen/packagedOcr', () => ({
  getOcrWorker: () => new Promise(() => undefined),
  warmUpOcr: (onProgress: (progress: number, status: string) => void) =>
    new Promise<void>((resolve) => {
      warmUp.report = onProgress;
      warmUp.finish = resolve;
    }),
}));

afterEach(cleanup);

let settings: FakeSettingsServices;

beforeEach(() => {
  settings = fakeSettingsServices();
  settings.storage.removeItem(ONBOARDED_KEY);
});

async function renderFirstStart() {
  const services = fakeAppServices(settings);
  services.meeting.consoleLog = vi.fn();
  render(<MainApp services={services} />);
  await act(async () => {
    await Promise.resolve();
  });
  const user = userEvent.setup();
  await user.click(screen.getByRole('button', { name: 'Get started' }));
  await user.click(screen.getByRole('button', { name: 'Sounds good' }));
  return Object.assign(user, { services });
}

async function chooseOwnKey(user: ReturnType<typeof userEvent.setup>, key: string) {
  await user.click(screen.getByRole('button', { name: 'I already have my own AI key' }));
  await user.type(screen.getByPlaceholderText('Paste your key (gsk_…)'), key);
  await user.click(screen.getByRole('button', { name: 'Use my key' }));
}

const status = () => screen.getByRole('status').textContent;

describe('completing onboarding', () => {
  it('shows only the card on a first start', async () => {
    await renderFirstStart();
    expect(document.querySelector('.ob-card')).not.toBeNull();
    expect(document.querySelector('.app')).toBeNull();
  });

  it('with the hosted service: both providers hosted, a session, simple mode, and an earlier key kept', async () => {
    settings.secrets.set('Quillory.groqKey', 'gsk_earlier');
    settings.storage.setItem('quillory.uiMode', 'advanced');
    const user = await renderFirstStart();
    await user.click(screen.getByRole('button', { name: 'Use Quillory Cloud' }));

    expect(settings.providers).toEqual({ llm: 'proxy', stt: 'proxy' });
    expect(settings.ensureSession).toHaveBeenCalled();
    expect(settings.secrets.get('Quillory.groqKey')).toBe('gsk_earlier');
    expect(settings.storage.getItem('quillory.uiMode')).toBe('simple');
    expect(settings.storage.getItem(ONBOARDED_KEY)).toBe('1');
    expect(document.querySelector('.app.simple')).not.toBeNull();
    expect(document.querySelector('.ob')).toBeNull();
  });

  it('with the own key: Groq for both, the key stored and in effect', async () => {
    settings.providers.llm = 'proxy';
    const user = await renderFirstStart();
    await chooseOwnKey(user, '  gsk_mine ');

    expect(settings.providers).toEqual({ llm: 'groq', stt: 'groq' });
    expect(settings.secrets.get('Quillory.groqKey')).toBe('gsk_mine');
    expect(settings.storage.getItem(ONBOARDED_KEY)).toBe('1');
    // No key was stored at mount, so the settings panel stands open with the key just entered.
    expect((screen.getByPlaceholderText(/^gsk_/) as HTMLInputElement).value).toBe('gsk_mine');
  });

  it('says how the OCR warm-up goes, ending ready', async () => {
    const user = await renderFirstStart();
    await user.click(screen.getByRole('button', { name: 'Use Quillory Cloud' }));
    expect(status()).toBe('Getting things ready…');
    act(() => warmUp.report(0.456, 'loading language traineddata'));
    expect(status()).toBe('Getting ready… loading language traineddata 46%');
    await act(async () => warmUp.finish());
    expect(status()).toBe('Ready when you are.');
  });

  it('says in plain words that a refused key was not saved, keeps it in effect and logs the store\'s own text', async () => {
    const raw = 'secret_set: credential store failed: Object does not exist at path /org/freedesktop/secrets/collection/login';
    settings.writeSecret = vi.fn(async () => {
      throw new Error(raw);
    });
    const user = await renderFirstStart();
    await chooseOwnKey(user, 'gsk_mine');
    act(() => warmUp.report(0.5, 'loading'));
    await act(async () => warmUp.finish());

    expect(status()).toBe(STATUS_KEY_NOT_SAVED);
    expect(user.services.meeting.consoleLog).toHaveBeenCalledWith('[Quillory]', `✗ key not stored: ${raw}`);
    expect((screen.getByPlaceholderText(/^gsk_/) as HTMLInputElement).value).toBe('gsk_mine');
    expect(screen.getByRole('button', { name: 'Save & Verify' })).toBeTruthy();
  });

  it.each([
    ['nothing', null],
    ['an older key', 'gsk_older'],
  ])('keeps the key just entered when a slow start-up read then finds %s', async (_case, stored) => {
    let finishRead: (value: string | null) => void = () => undefined;
    settings.readSecret = vi.fn(() => new Promise<string | null>((resolve) => (finishRead = resolve)));
    const user = await renderFirstStart();
    await chooseOwnKey(user, 'gsk_new');
    await act(async () => finishRead(stored));

    if (!screen.queryByRole('region', { name: 'Settings' })) await user.click(screen.getByRole('button', { name: 'Settings' }));
    expect((screen.getByPlaceholderText(/^gsk_/) as HTMLInputElement).value).toBe('gsk_new');
    await user.click(screen.getByRole('button', { name: 'Start Call' }));
    expect(user.services.meeting.openMicrophone).toHaveBeenCalled();
  });
});
