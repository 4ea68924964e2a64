// The settings of the main window: the provider key and its check, the provider choices, the Ollama
// model, the vocabulary, the raw microphone, the meeting profile and the presentation mode.
//
//   const settings = useSettings({ services, setStatus });
//   <input value={settings.apiKey} onChange={(e) => settings.setApiKey(e.target.value)} />
//   <button onClick={settings.verifyKey}>Save & Verify</button>
//
// Every setting is stored at each change; the key only by Save & Verify (into the secret store).

import { useCallback, useEffect, useRef, useState } from 'react';
import type { UiMode } from '../../types';
import { DEFAULT_PROFILE_ID } from '../../assistant/profiles';
import { BRAND } from '../../providers/brand';
import type { OllamaStatus } from '../../providers/ollamaClient';
import { errorMessage } from '../../lib/errorMessage';
import { readText } from '../../lib/storage';
import { keyRequired } from '../../meeting/keyRule';
import { useMirror } from '../../meeting/useMirror';
import type { SettingsServices } from './services';
import { getUiMode, setUiMode } from './uiMode';
import { useStorageWrite } from './useStorageWrite';
import { GLOSSARY_KEY, GROQ_KEY_SECRET, PROFILE_KEY, RAW_MIC_KEY } from '../../lib/storageKeys';

export const STATUS_CHECKING_KEY = 'Checking key…';
export const STATUS_KEY_VERIFIED = 'Key verified ✓';
export const STATUS_KEY_INVALID = 'Key invalid — check it and try again.';
export const STATUS_LOCAL_WHISPER_NOT_SET_UP =
  `Local whisper is not set up: set WHISPER_CPP_PATH to your whisper.cpp program and WHISPER_MODEL_PATH to a ` +
  `GGML model file, then start ${BRAND.name} again (the change takes effect at the next start).`;

export interface SettingsArgs {
  services: SettingsServices;
  setStatus: (status: string) => void;
}

export function useSettings({ services, setStatus }: SettingsArgs) {
  const { storage } = services;
  const [apiKey, setApiKey] = useState('');
  const [keyVerified, setKeyVerified] = useState<boolean | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [llmProviderId, setLlmProviderId] = useState(() => services.currentLlmProviderId());
  const [sttProviderId, setSttProviderId] = useState(() => services.currentSttProviderId());
  const [ollamaStatus, setOllamaStatus] = useState<OllamaStatus | null>(null);
  const [ollamaModels, setOllamaModels] = useState<string[]>([]);
  const [ollamaModel, setOllamaModelState] = useState(() => services.getOllamaModel());
  const [glossary, setGlossaryState] = useState(() => readText(storage, GLOSSARY_KEY) ?? '');
  const [rawMic, setRawMicState] = useState(() => readText(storage, RAW_MIC_KEY) === '1');
  const [uiMode, setUiModeState] = useState<UiMode>(() => getUiMode(storage));
  const [profileId, setProfileId] = useState(() => readText(storage, PROFILE_KEY) || DEFAULT_PROFILE_ID);

  const llmMirror = useMirror(llmProviderId);
  const sttMirror = useMirror(sttProviderId);
  const keyRead = useRef(false);
  const keyChosen = useRef(false);

  // The read at mount is older than any key the user enters: a slow secret store must not replace
  // a key typed or chosen meanwhile with what it held before.
  useEffect(() => {
    if (keyRead.current) return;
    keyRead.current = true;
    void services.readSecret(GROQ_KEY_SECRET).then((stored) => {
      if (keyChosen.current) return;
      const key = stored ?? '';
      setApiKey(key);
      if (key === '' && keyRequired(llmMirror.current, sttMirror.current)) setSettingsOpen(true);
    });
  }, [services, llmMirror, sttMirror]);

  const chooseApiKey = useCallback((key: string) => {
    keyChosen.current = true;
    setApiKey(key);
  }, []);

  useEffect(() => {
    if (services.needsHostedSession()) void services.ensureSession().catch(() => undefined);
  }, [services, llmProviderId, sttProviderId]);

  const store = useStorageWrite(setStatus);

  const verifyKey = useCallback(async () => {
    const key = apiKey.trim();
    try {
      await services.writeSecret(GROQ_KEY_SECRET, key);
    } catch (error) {
      setStatus(errorMessage(error));
      return;
    }
    setStatus(STATUS_CHECKING_KEY);
    // The key is only ever sent to Groq, so that is where it is checked whenever Groq is in use.
    const accepted = keyRequired(llmMirror.current, sttMirror.current)
      ? await services.verifyGroqKey(key)
      : await services.verifySpeechProvider(key);
    setKeyVerified(accepted);
    setStatus(accepted ? STATUS_KEY_VERIFIED : STATUS_KEY_INVALID);
    if (accepted) setSettingsOpen(false);
  }, [apiKey, services, setStatus, llmMirror, sttMirror]);

  // Asked again whenever it matters, so an Ollama restarted with the right origins is found
  // without choosing it anew.
  const checkOllama = useCallback(async () => {
    const found = await services.ollamaStatus();
    setOllamaStatus(found);
    if (found !== 'ready') return;
    const models = await services.ollamaListModels();
    setOllamaModels(models);
    if (models.length > 0 && !models.includes(services.getOllamaModel())) {
      store(() => services.setOllamaModel(models[0]));
      setOllamaModelState(models[0]);
    }
  }, [services, store]);

  useEffect(() => {
    if (settingsOpen && llmProviderId === 'ollama') void checkOllama();
  }, [settingsOpen, llmProviderId, checkOllama]);

  const selectChatProvider = useCallback(
    (id: string) => {
      store(() => services.setLlmProvider(id));
      setLlmProviderId(id);
      llmMirror.current = id;
    },
    [services, llmMirror, store],
  );

  /** Says once, in the status line, what local whisper still needs; true when it can run. */
  const checkLocalWhisper = useCallback(async () => {
    if (await services.localWhisperSetUp()) return true;
    setStatus(STATUS_LOCAL_WHISPER_NOT_SET_UP);
    return false;
  }, [services, setStatus]);

  /** Before a call: Ollama is looked for again, and a call that local whisper cannot hear does not start. */
  const readyForCall = useCallback(async () => {
    if (llmMirror.current === 'ollama') void checkOllama();
    if (sttMirror.current !== 'local' || (await checkLocalWhisper())) return true;
    setSettingsOpen(true);
    return false;
  }, [llmMirror, sttMirror, checkOllama, checkLocalWhisper]);

  const selectOllamaModel = useCallback(
    (name: string) => {
      store(() => services.setOllamaModel(name));
      setOllamaModelState(name);
    },
    [services, store],
  );

  const selectSttProvider = useCallback(
    (id: string) => {
      store(() => services.setSttProvider(id));
      setSttProviderId(id);
      sttMirror.current = id;
      if (id === 'local') void checkLocalWhisper();
    },
    [services, sttMirror, store, checkLocalWhisper],
  );

  const setGlossary = useCallback(
    (text: string) => {
      setGlossaryState(text);
      store(() => storage?.setItem(GLOSSARY_KEY, text));
    },
    [storage, store],
  );

  const setRawMic = useCallback(
    (on: boolean) => {
      setRawMicState(on);
      store(() => storage?.setItem(RAW_MIC_KEY, on ? '1' : '0'));
    },
    [storage, store],
  );

  const selectProfile = useCallback(
    (id: string) => {
      setProfileId(id);
      store(() => storage?.setItem(PROFILE_KEY, id));
    },
    [storage, store],
  );

  const toggleUiMode = useCallback(() => {
    const next: UiMode = uiMode === 'simple' ? 'advanced' : 'simple';
    store(() => setUiMode(storage, next));
    setUiModeState(next);
  }, [uiMode, storage, store]);

  const toggleSettings = useCallback(() => setSettingsOpen((open) => !open), []);
  const openSettings = useCallback(() => setSettingsOpen(true), []);

  return {
    apiKey,
    setApiKey: chooseApiKey,
    keyVerified,
    settingsOpen,
    setSettingsOpen,
    toggleSettings,
    openSettings,
    llmProviderId,
    setLlmProviderId,
    sttProviderId,
    setSttProviderId,
    ollamaStatus,
    ollamaModels,
    ollamaModel,
    glossary,
    rawMic,
    uiMode,
    setUiModeState,
    profileId,
    setProfileId,
    verifyKey,
    selectChatProvider,
    readyForCall,
    hearsSystemAudio: services.hearsSystemAudio,
    selectOllamaModel,
    selectSttProvider,
    setGlossary,
    setRawMic,
    selectProfile,
    toggleUiMode,
  };
}

export type Settings = ReturnType<typeof useSettings>;
