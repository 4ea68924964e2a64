// The settings panel under the top bar: key, providers, vocabulary, raw microphone and the mode switch.

import { ollamaRefusal } from '../../providers/ollamaClient';
import { ProviderSelect, type ProviderChoice } from './ProviderSelect';
import type { Settings } from './useSettings';

export interface SettingsPanelProps {
  settings: Settings;
  brandName: string;
  chatProviders: readonly ProviderChoice[];
  speechProviders: readonly ProviderChoice[];
}

const GROQ_CONSOLE = 'console.groq.com/keys';
const GROQ_KEY_PLACEHOLDER = 'gsk_...';

/** Hidden only when neither chat nor speech would ever send a key. */
function showsKeySection(settings: Settings): boolean {
  return settings.llmProviderId !== 'proxy' || settings.sttProviderId === 'groq';
}

function KeySection({ settings }: { settings: Settings }) {
  const advanced = settings.uiMode === 'advanced';
  return (
    <>
      <label htmlFor="settings-key">{advanced ? 'Groq API key' : 'Your AI key'}</label>
      <div className="row">
        <input
          id="settings-key"
          type="password"
          autoComplete="off"
          value={settings.apiKey}
          placeholder={GROQ_KEY_PLACEHOLDER}
          onChange={(event) => settings.setApiKey(event.target.value)}
        />
        <button className="btn" onClick={() => void settings.verifyKey()}>
          Save & Verify
        </button>
      </div>
      <div className="hint">
        {advanced ? (
          <>
            Free key from <span className="mono">{GROQ_CONSOLE}</span>. Stored locally on this device only.
          </>
        ) : (
          'Stored only on this device.'
        )}
        {settings.keyVerified === true && <span className="ok"> Verified ✓</span>}
        {settings.keyVerified === false && <span className="err"> Invalid ✗</span>}
      </div>
    </>
  );
}

function OllamaModelChoice({ settings }: { settings: Settings }) {
  if (settings.ollamaStatus === 'unreachable') {
    return <span className="err">Ollama not reachable — is it running on :11434?</span>;
  }
  if (settings.ollamaStatus === 'refused') return <span className="err">{ollamaRefusal()}</span>;
  const models = settings.ollamaModels.length > 0 ? settings.ollamaModels : [settings.ollamaModel];
  return (
    <select
      className="profile-select"
      aria-label="Ollama model"
      value={settings.ollamaModel}
      onChange={(event) => settings.selectOllamaModel(event.target.value)}
    >
      {models.map((name) => (
        <option key={name} value={name}>
          {name}
        </option>
      ))}
    </select>
  );
}

function ProviderSections({ settings, chatProviders, speechProviders }: Omit<SettingsPanelProps, 'brandName'>) {
  return (
    <>
      <label htmlFor="settings-llm" className="settings-gap-12">
        Coaching model (LLM)
      </label>
      <div className="row">
        <ProviderSelect
          id="settings-llm"
          value={settings.llmProviderId}
          providers={chatProviders}
          onSelect={settings.selectChatProvider}
        />
        {settings.llmProviderId === 'ollama' && <OllamaModelChoice settings={settings} />}
      </div>
      <div className="hint">
        <b>Groq</b> = fast cloud (uses your key). <b>Ollama</b> = 100% local &amp; offline (needs
        <span className="mono"> ollama </span> running). <b>Quillory Cloud</b> = via your key-proxy (no client key).
      </div>

      <label htmlFor="settings-stt" className="settings-gap-10">
        Speech-to-text
      </label>
      <div className="row">
        <ProviderSelect
          id="settings-stt"
          value={settings.sttProviderId}
          providers={speechProviders}
          onSelect={settings.selectSttProvider}
        />
      </div>
      <div className="hint">
        <b>Groq Whisper</b> = fast cloud. <b>Local whisper</b> = fully offline (desktop only; requires
        <span className="mono"> whisper.cpp </span> configured via env — see docs).
      </div>

      <label htmlFor="settings-glossary" className="settings-gap-10">
        Custom vocabulary (improves accuracy)
      </label>
      <textarea
        id="settings-glossary"
        className="profile-select settings-glossary"
        value={settings.glossary}
        placeholder="Names, companies, products & jargon the transcriber should get right — e.g. Quillory, Salesforce, ARR, Kubernetes, your teammates' names…"
        onChange={(event) => settings.setGlossary(event.target.value)}
      />
      <div className="hint">
        Words here are fed to the transcriber so it spells names and terms correctly. Comma-separated is fine.
      </div>

      <label className="settings-raw-mic">
        <input type="checkbox" checked={settings.rawMic} onChange={(event) => settings.setRawMic(event.target.checked)} />
        Raw microphone — turns off noise-suppression (can sharpen transcription). Restart the meeting to apply.
      </label>
    </>
  );
}

function AudioSourceHint({ settings, brandName }: { settings: Settings; brandName: string }) {
  if (settings.hearsSystemAudio) {
    return (
      <div className="hint">
        To hear the other participants, {brandName} records whatever this computer plays (its <b>System audio</b>{' '}
        input). Headphones recommended to avoid echo. Recording is always indicated.
      </div>
    );
  }
  return (
    <div className="hint">
      To hear the other participants, {brandName} asks you to share a window/screen <b>with audio</b> when a call
      starts. Headphones recommended to avoid echo. Recording is always indicated.
    </div>
  );
}

export function SettingsPanel({ settings, brandName, chatProviders, speechProviders }: SettingsPanelProps) {
  const advanced = settings.uiMode === 'advanced';
  return (
    <section className="settings" aria-label="Settings">
      {showsKeySection(settings) && <KeySection settings={settings} />}
      {advanced && (
        <ProviderSections settings={settings} chatProviders={chatProviders} speechProviders={speechProviders} />
      )}
      <AudioSourceHint settings={settings} brandName={brandName} />
      <div className="hint">
        <button className="ob-link" onClick={settings.toggleUiMode}>
          {advanced ? 'Back to simple settings' : 'Show advanced settings'}
        </button>
      </div>
    </section>
  );
}
