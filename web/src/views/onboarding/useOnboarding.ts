// Whether the first-run card still stands in place of the main view, and what its choice sets up:
// the providers, the key, simple mode, the onboarded flag, the hosted session and the OCR warm-up.
//
//   const onboarding = useOnboarding({ settings, services: services.settings, setStatus });
//   if (!onboarding.onboarded) return <Onboarding onComplete={onboarding.completeOnboarding} />;

import { useCallback, useState } from 'react';
import { errorMessage } from '../../lib/errorMessage';
import { warmUpOcr as warmUpPageOcr } from '../../screen/packagedOcr';
import type { OcrProgress } from '../../screen/ocrWorker';
import { type SettingsServices } from '../settings/services';
import { setUiMode } from '../settings/uiMode';
import { useStorageWrite } from '../settings/useStorageWrite';
import type { Settings } from '../settings/useSettings';
import { isOnboarded, markOnboarded } from './onboardedFlag';
import { providerPreset, warmUpStatus, type OnboardingResult } from './onboardingResult';
import { GROQ_KEY_SECRET } from '../../lib/storageKeys';

export const STATUS_GETTING_READY = 'Getting things ready…';
export const STATUS_READY = 'Ready when you are.';
export const STATUS_KEY_NOT_SAVED =
  'Your key was not saved: the system keyring did not accept it (its prompt may have been closed, or the keyring is locked). ' +
  'It works until you close the app; save it again in Settings with "Save & Verify".';

export interface OnboardingArgs {
  settings: Pick<Settings, 'setApiKey' | 'setLlmProviderId' | 'setSttProviderId' | 'setUiModeState' | 'openSettings'>;
  services: SettingsServices;
  setStatus: (status: string) => void;
  /** Where the secret store's own words for a failure go; the user reads a plain sentence. */
  debugLog: (message: string) => void;
  warmUpOcr?: (onProgress: OcrProgress) => Promise<void>;
}

export function useOnboarding({ settings, services, setStatus, debugLog, warmUpOcr = warmUpPageOcr }: OnboardingArgs) {
  const [onboarded, setOnboarded] = useState(() => isOnboarded(services.storage));

  const store = useStorageWrite(setStatus);

  const completeOnboarding = useCallback(
    (result: OnboardingResult) => {
      const preset = providerPreset(result);
      // A key that could not be stored outranks the warm-up's texts: it is the one thing to act on.
      let keyNotSaved = false;
      const showProgress = (text: string) => {
        if (!keyNotSaved) setStatus(text);
      };
      store(() => services.setLlmProvider(preset.llm));
      store(() => services.setSttProvider(preset.stt));
      if (result.path === 'byok') {
        settings.setApiKey(result.key);
        services.writeSecret(GROQ_KEY_SECRET, result.key).catch((error: unknown) => {
          keyNotSaved = true;
          debugLog(`✗ key not stored: ${errorMessage(error)}`);
          setStatus(STATUS_KEY_NOT_SAVED);
          settings.openSettings();
        });
      }
      settings.setLlmProviderId(services.currentLlmProviderId());
      settings.setSttProviderId(services.currentSttProviderId());
      store(() => setUiMode(services.storage, 'simple'));
      settings.setUiModeState('simple');
      store(() => markOnboarded(services.storage));
      setOnboarded(true);
      if (services.currentLlmProviderId() === 'proxy') void services.ensureSession().catch(() => undefined);
      showProgress(STATUS_GETTING_READY);
      void warmUpOcr((progress, status) => showProgress(warmUpStatus(progress, status))).then(() => showProgress(STATUS_READY));
    },
    [services, settings, setStatus, debugLog, store, warmUpOcr],
  );

  return { onboarded, completeOnboarding };
}
