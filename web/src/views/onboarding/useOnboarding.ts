// Whether the first-run card still stands in place of the main view, and what its choice sets up:
// the providers, the key, simple mode, the onboarded flag, the hosted session and the OCR warm-up.
//
//   const onboarding = useOnboarding({ settings, services: services.settings, setStatus });
//   if (!onboarding.onboarded) return <Onboarding onComplete={onboarding.completeOnboarding} />;

import { useCallback, useState } from 'react';
import { errorMessage } from '../../lib/storage';
import { warmUpOcr as warmUpPageOcr } from '../../screen/packagedOcr';
import type { OcrProgress } from '../../screen/ocrWorker';
import { KEY_SECRET, type SettingsServices } from '../settings/services';
import { setUiMode } from '../settings/uiMode';
import { useStorageWrite } from '../settings/useStorageWrite';
import type { Settings } from '../settings/useSettings';
import { isOnboarded, markOnboarded } from './onboardedFlag';
import { providerPreset, warmUpStatus, type OnboardingResult } from './onboardingResult';

export const STATUS_GETTING_READY = 'Getting things ready…';
export const STATUS_READY = 'Ready when you are.';

export interface OnboardingArgs {
  settings: Pick<Settings, 'setApiKey' | 'setLlmProviderId' | 'setSttProviderId' | 'setUiModeState'>;
  services: SettingsServices;
  setStatus: (status: string) => void;
  warmUpOcr?: (onProgress: OcrProgress) => Promise<void>;
}

export function useOnboarding({ settings, services, setStatus, warmUpOcr = warmUpPageOcr }: OnboardingArgs) {
  const [onboarded, setOnboarded] = useState(() => isOnboarded(services.storage));

  const store = useStorageWrite(setStatus);

  const completeOnboarding = useCallback(
    (result: OnboardingResult) => {
      const preset = providerPreset(result);
      store(() => services.setLlmProvider(preset.llm));
      store(() => services.setSttProvider(preset.stt));
      if (result.path === 'byok') {
        settings.setApiKey(result.key);
        services.writeSecret(KEY_SECRET, result.key).catch((error: unknown) => setStatus(errorMessage(error)));
      }
      settings.setLlmProviderId(services.currentLlmProviderId());
      settings.setSttProviderId(services.currentSttProviderId());
      store(() => setUiMode(services.storage, 'simple'));
      settings.setUiModeState('simple');
      store(() => markOnboarded(services.storage));
      setOnboarded(true);
      if (services.currentLlmProviderId() === 'proxy') void services.ensureSession().catch(() => undefined);
      setStatus(STATUS_GETTING_READY);
      void warmUpOcr((progress, status) => setStatus(warmUpStatus(progress, status))).then(() => setStatus(STATUS_READY));
    },
    [services, settings, setStatus, store, warmUpOcr],
  );

  return { onboarded, completeOnboarding };
}
