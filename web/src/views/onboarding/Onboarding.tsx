// The first-run card: three steps that introduce the assistant, ending with the choice between the
// hosted service and the user's own Groq key. It hands the choice back once and keeps nothing itself.

import { useRef, useState } from 'react';
import { BRAND } from '../../providers';
import type { OnboardingResult } from './onboardingResult';

export const ONBOARDING_DOTS = 4;
const CLOUD_NAME = `${BRAND.name} Cloud`;

export interface OnboardingProps {
  onComplete: (result: OnboardingResult) => void;
}

export function Onboarding({ onComplete }: OnboardingProps) {
  const [step, setStep] = useState(0);
  const [keyBoxOpen, setKeyBoxOpen] = useState(false);
  const [keyText, setKeyText] = useState('');
  const completed = useRef(false);

  const complete = (result: OnboardingResult) => {
    if (completed.current) return;
    completed.current = true;
    onComplete(result);
  };
  const key = keyText.trim();

  return (
    <div className="ob">
      <div className="ob-card">
        <div className="ob-dots">
          {Array.from({ length: ONBOARDING_DOTS }, (_, index) => (
            <span key={index} className={index <= step ? 'ob-dot on' : 'ob-dot'} />
          ))}
        </div>
        {step === 0 && (
          <>
            <div className="ob-logo">{BRAND.name.charAt(0)}</div>
            <h1>Meet {BRAND.name}</h1>
            <p className="ob-lead">
              Your quiet sidekick for calls. It listens along and helps you know what to say — live, on your
              screen, only for you.
            </p>
            <button type="button" className="ob-btn primary" onClick={() => setStep(1)}>
              Get started
            </button>
          </>
        )}
        {step === 1 && (
          <>
            <h1>How it works</h1>
            <ul className="ob-list">
              <li>🎧 It listens to your meeting and writes down what's said.</li>
              <li>💡 When you need help, it suggests what to say next.</li>
              <li>📝 After the call, you get a tidy summary and next steps.</li>
            </ul>
            <p className="ob-note">Recording is always shown on screen. Your notes stay on your device.</p>
            <button type="button" className="ob-btn primary" onClick={() => setStep(2)}>
              Sounds good
            </button>
          </>
        )}
        {step === 2 && (
          <>
            <h1>How would you like to connect?</h1>
            <p className="ob-lead">{CLOUD_NAME} takes care of transcription and the assistant — nothing to set up.</p>
            <button type="button" className="ob-btn primary" onClick={() => complete({ path: 'cloud' })}>
              Use {CLOUD_NAME}
            </button>
            {keyBoxOpen ? (
              <div className="ob-key">
                <input
                  type="password"
                  placeholder="Paste your key (gsk_…)"
                  value={keyText}
                  onChange={(event) => setKeyText(event.target.value)}
                />
                <button
                  type="button"
                  className="ob-btn"
                  disabled={key === ''}
                  onClick={() => complete({ path: 'byok', key })}
                >
                  Use my key
                </button>
              </div>
            ) : (
              <button type="button" className="ob-link" onClick={() => setKeyBoxOpen(true)}>
                I already have my own AI key
              </button>
            )}
          </>
        )}
      </div>
    </div>
  );
}
