// The settings panel inside MainApp: when it opens, what Save & Verify checks, the provider choices
// and the stored preferences.
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MainApp } from '../MainApp';
import { fakeAppServices, fakeSettingsServices, type FakeSettingsServices } from '../../../testing/fakeAppServices';
import { quotaError } from '../../../testing/memoryStorage';
import { ollamaRefusal } from '../../providers/ollamaClient';
import { STATUS_LOCAL_WHISPER_NOT_SET_UP } from './useSettings';

async function renderApp(prepare: (settings: FakeSettingsServices) => void = () => undefined) {
  const settings = fakeSettingsServices();
  prepare(settings);
  const services = fakeAppServices(settings);
  render(<MainApp services={services} />);
  await act(async () => {
    await Promise.resolve();
  });
  return { services, settings, user: userEvent.setup() };
}

afterEach(cleanup);

// A wait on the page gives up only when it hangs: a busy machine renders slowly.
const HANG_LIMIT = { timeout: 60_000 };

const settingsPanel = () => screen.queryByRole('region', { name: 'Settings' });
const status = () => screen.getByRole('status').textContent;

describe('when the settings panel opens by itself', () => {
  it.each([
    ['no key with Groq chosen', 'groq', 'groq', null, true],
    ['no key with Groq speech under hosted chat', 'proxy', 'groq', null, true],
    ['no key with Groq chat and local speech', 'groq', 'local', null, true],
    ['a stored key', 'groq', 'groq', 'gsk_stored', false],
    ['no key with neither provider on Groq', 'proxy', 'local', null, false],
    ['no key with Ollama and local speech', 'ollama', 'local', null, false],
  ])('%s', async (_name, llm, stt, key, opens) => {
    await renderApp((settings) => {
      settings.providers.llm = llm;
      settings.providers.stt = stt;
      if (key) settings.secrets.set('Quillory.groqKey', key);
    });
    expect(settingsPanel() !== null).toBe(opens);
  });

  it('a stored key fills the key field once read', async () => {
    const { user } = await renderApp((settings) => settings.secrets.set('Quillory.groqKey', 'gsk_stored'));
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    expect(screen.getByLabelText('Your AI key')).toHaveProperty('value', 'gsk_stored');
  });

  it('Start Call without a needed key opens it and starts nothing', async () => {
    const { services, user } = await renderApp((settings) => settings.secrets.set('Quillory.groqKey', '   '));
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    expect(settingsPanel()).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Start Call' }));
    expect(settingsPanel()).not.toBeNull();
    expect(services.meeting.openMicrophone).not.toHaveBeenCalled();
  });
});

describe('Save & Verify', () => {
  it.each([
    ['Groq for both', 'groq', 'groq', 'gsk_good', 'groq', true],
    ['Groq for both, refused', 'groq', 'groq', 'gsk_bad', 'groq', false],
    ['Groq chat with local speech checks the key at Groq', 'groq', 'local', 'gsk_bad', 'groq', false],
    ['Groq speech with hosted chat checks the key at Groq', 'proxy', 'groq', 'gsk_good', 'groq', true],
    ['Ollama with local speech asks the speech provider', 'ollama', 'local', 'anything', 'speech', true],
  ])('%s', async (_name, llm, stt, key, checkedBy, accepted) => {
    const { settings, user } = await renderApp((fake) => {
      fake.providers.llm = llm;
      fake.providers.stt = stt;
    });
    if (!settingsPanel()) await user.click(screen.getByRole('button', { name: 'Settings' }));
    const field = screen.getByLabelText('Your AI key');
    await user.type(field, `  ${key} `);
    await user.click(screen.getByRole('button', { name: 'Save & Verify' }));

    expect(settings.secrets.get('Quillory.groqKey')).toBe(key);
    const groqCalls = vi.mocked(settings.verifyGroqKey).mock.calls;
    const speechCalls = vi.mocked(settings.verifySpeechProvider).mock.calls;
    expect(checkedBy === 'groq' ? groqCalls : speechCalls).toEqual([[key]]);
    expect(checkedBy === 'groq' ? speechCalls : groqCalls).toEqual([]);
    await waitFor(
      () => expect(status()).toBe(accepted ? 'Key verified ✓' : 'Key invalid — check it and try again.'),
      HANG_LIMIT,
    );
    if (accepted) {
      expect(settingsPanel()).toBeNull();
      await user.click(screen.getByRole('button', { name: 'Settings' }));
      expect(screen.getByText('Verified ✓').classList.contains('ok')).toBe(true);
    } else {
      expect(settingsPanel()).not.toBeNull();
      expect(screen.getByText('Invalid ✗').classList.contains('err')).toBe(true);
    }
  });

  it('a refused write shows its message and checks nothing', async () => {
    const { settings, user } = await renderApp((fake) => {
      fake.writeSecret = async () => Promise.reject(new Error('keyring locked'));
    });
    await user.type(screen.getByLabelText('Your AI key'), 'gsk_good');
    await user.click(screen.getByRole('button', { name: 'Save & Verify' }));
    expect(status()).toBe('keyring locked');
    expect(settings.verifyGroqKey).not.toHaveBeenCalled();
    expect(settingsPanel()).not.toBeNull();
  });

  it('an edit after a check keeps the mark and counts at once for the next call', async () => {
    const { services, user } = await renderApp();
    await user.type(screen.getByLabelText('Your AI key'), 'gsk_bad');
    await user.click(screen.getByRole('button', { name: 'Save & Verify' }));
    await user.type(screen.getByLabelText('Your AI key'), 'x');
    expect(screen.getByText('Invalid ✗')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Start Call' }));
    expect(services.meeting.openMicrophone).toHaveBeenCalled();
  });
});

describe('advanced settings', () => {
  async function advanced(prepare?: (settings: FakeSettingsServices) => void) {
    const app = await renderApp(prepare);
    if (!settingsPanel()) await app.user.click(screen.getByRole('button', { name: 'Settings' }));
    await app.user.click(screen.getByRole('button', { name: 'Show advanced settings' }));
    return app;
  }

  it('the mode switch is stored and relabels the key; simple mode shows only key, hint and switch', async () => {
    const { settings, user } = await renderApp();
    const panel = settingsPanel()!;
    expect(within(panel).queryByRole('combobox')).toBeNull();
    expect(within(panel).queryByLabelText('Custom vocabulary (improves accuracy)')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Show advanced settings' }));
    expect(settings.storage.getItem('quillory.uiMode')).toBe('advanced');
    expect(screen.getByLabelText('Groq API key')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'debug' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Back to simple settings' }));
    expect(settings.storage.getItem('quillory.uiMode')).toBe('simple');
    expect(screen.queryByRole('button', { name: 'debug' })).toBeNull();
  });

  it('hosted chat hides the key section while speech stays off Groq', async () => {
    const { user } = await advanced();
    await user.selectOptions(screen.getByLabelText('Speech-to-text'), 'proxy');
    await user.selectOptions(screen.getByLabelText('Coaching model (LLM)'), 'proxy');
    expect(screen.queryByLabelText('Groq API key')).toBeNull();
    await user.selectOptions(screen.getByLabelText('Speech-to-text'), 'groq');
    expect(screen.getByLabelText('Groq API key')).toBeTruthy();
  });

  it('each provider change stores the choice and obtains the hosted token while hosted is in use', async () => {
    const { settings, user } = await advanced();
    expect(settings.ensureSession).not.toHaveBeenCalled();
    await user.selectOptions(screen.getByLabelText('Speech-to-text'), 'proxy');
    expect(settings.setSttProvider).toHaveBeenLastCalledWith('proxy');
    expect(settings.ensureSession).toHaveBeenCalledTimes(1);
    await user.selectOptions(screen.getByLabelText('Coaching model (LLM)'), 'proxy');
    expect(settings.setLlmProvider).toHaveBeenLastCalledWith('proxy');
    expect(settings.ensureSession).toHaveBeenCalledTimes(2);
  });

  it('choosing Ollama tests the server and moves to its first model when the stored one is missing', async () => {
    const { settings, user } = await advanced((fake) => {
      fake.ollamaListModels = async () => ['qwen2.5', 'mistral'];
    });
    await user.selectOptions(screen.getByLabelText('Coaching model (LLM)'), 'ollama');
    const model = await screen.findByLabelText('Ollama model', {}, HANG_LIMIT);
    expect(settings.setOllamaModel).toHaveBeenCalledWith('qwen2.5');
    expect(model).toHaveProperty('value', 'qwen2.5');
    await user.selectOptions(model, 'mistral');
    expect(settings.setOllamaModel).toHaveBeenLastCalledWith('mistral');
  });

  it('an Ollama that refuses this app names the fix, and is found again once restarted, at the next opening or call', async () => {
    const { services, settings, user } = await advanced((fake) => {
      fake.ollamaStatus = vi.fn(async () => 'refused' as const);
      fake.providers.stt = 'local';
    });
    await user.selectOptions(screen.getByLabelText('Coaching model (LLM)'), 'ollama');
    expect((await screen.findByText(ollamaRefusal())).classList.contains('err')).toBe(true);

    vi.mocked(settings.ollamaStatus).mockResolvedValue('ready');
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    expect(await screen.findByLabelText('Ollama model')).toHaveProperty('value', 'llama3.2');

    vi.mocked(settings.ollamaStatus).mockResolvedValue('refused');
    await user.click(screen.getByRole('button', { name: 'Start Call' }));
    expect(await screen.findByText(ollamaRefusal())).toBeTruthy();
    expect(services.meeting.openMicrophone).toHaveBeenCalled();
  });

  it('local whisper without its program says what to set when chosen and at Start Call, and starts no call', async () => {
    const { services, settings, user } = await advanced((fake) => {
      fake.localWhisperSetUp = vi.fn(async () => false);
    });
    await user.selectOptions(screen.getByLabelText('Speech-to-text'), 'local');
    await waitFor(() => expect(status()).toBe(STATUS_LOCAL_WHISPER_NOT_SET_UP));
    await user.click(screen.getByRole('button', { name: 'Start Call' }));
    await waitFor(() => expect(status()).toBe(STATUS_LOCAL_WHISPER_NOT_SET_UP));
    expect(services.meeting.openMicrophone).not.toHaveBeenCalled();
    expect(settings.localWhisperSetUp).toHaveBeenCalledTimes(2);
    expect(settingsPanel()).not.toBeNull();
  });

  it('an unreachable Ollama says so in place of the model choice', async () => {
    const { user } = await advanced((fake) => {
      fake.ollamaStatus = async () => "unreachable";
    });
    await user.selectOptions(screen.getByLabelText('Coaching model (LLM)'), 'ollama');
    expect((await screen.findByText('Ollama not reachable — is it running on :11434?', {}, HANG_LIMIT)).classList.contains('err')).toBe(true);
    expect(screen.queryByLabelText('Ollama model')).toBeNull();
  });

  it('the vocabulary, raw microphone and profile are stored at each change', async () => {
    const { settings, user } = await advanced();
    await user.type(screen.getByLabelText('Custom vocabulary (improves accuracy)'), 'Acme ');
    expect(settings.storage.getItem('Quillory.glossary')).toBe('Acme ');
    await user.click(screen.getByText(/Raw microphone/));
    expect(settings.storage.getItem('Quillory.rawMic')).toBe('1');
    await user.click(screen.getByText(/Raw microphone/));
    expect(settings.storage.getItem('Quillory.rawMic')).toBe('0');
    await user.selectOptions(screen.getByTitle('Meeting profile'), 'study');
    expect(settings.storage.getItem('Quillory.profile')).toBe('study');
    expect(screen.getByText('Lecture / Study', { selector: '.tag' })).toBeTruthy();
  });

  it('a refused preference write is reported and the choice still holds', async () => {
    const { settings, user } = await advanced();
    settings.storage.refuseWrites();
    await user.type(screen.getByLabelText('Custom vocabulary (improves accuracy)'), 'A');
    expect(status()).toBe(quotaError().message);
    expect(screen.getByLabelText('Custom vocabulary (improves accuracy)')).toHaveProperty('value', 'A');
  });

  it('a refused provider write is reported; the shown choice, the one in use and the key rule agree', async () => {
    const { services, settings, user } = await advanced();
    settings.storage.refuseWrites();
    await user.selectOptions(screen.getByLabelText('Speech-to-text'), 'local');
    expect(status()).toBe(quotaError().message);
    await user.selectOptions(screen.getByLabelText('Coaching model (LLM)'), 'ollama');

    expect(screen.getByLabelText('Speech-to-text')).toHaveProperty('value', 'local');
    expect(screen.getByLabelText('Coaching model (LLM)')).toHaveProperty('value', 'ollama');
    expect(settings.providers).toEqual({ llm: 'ollama', stt: 'local' });
    await user.click(screen.getByRole('button', { name: 'Start Call' }));
    expect(services.meeting.openMicrophone).toHaveBeenCalled();
  });
});

describe('the hint on hearing the other participants', () => {
  it.each([
    ['a share in the browser', false, 'To hear the other participants, Quillory asks you to share a window/screen with audio when a call starts.'],
    ['the System audio input in the desktop app', true, 'To hear the other participants, Quillory records whatever this computer plays (its System audio input).'],
  ])('names %s', async (_label, hearsSystemAudio, opening) => {
    await renderApp((fake) => {
      fake.hearsSystemAudio = hearsSystemAudio;
    });
    const hint = within(settingsPanel()!).getByText(/To hear the other participants/);
    expect(hint.textContent).toBe(`${opening} Headphones recommended to avoid echo. Recording is always indicated.`);
  });
});
