// The pre-call brief's state and its handler: three typed fields, the last brief (or its error)
// and a busy flag of its own, so a brief can run during a call and beside any other task.
//
//   const brief = useBrief({ apiKey, llmProviderId, profileId, openSettings, services: services.brief });
//   <button disabled={brief.briefBusy} onClick={brief.generateBrief}>Generate brief</button>
//
// Nothing here is stored: it lasts as long as the page.

import { useCallback, useRef, useState } from 'react';
import type { GroundingItem } from '../../types';
import type { BriefInput } from '../../assistant/preCallBrief';
import { errorMessage } from '../../lib/errorMessage';

export const BRIEF_PASSAGES = 4;

export interface BriefServices {
  preCallBrief(input: BriefInput, key: string, profileId: string, material: GroundingItem[]): Promise<string>;
  /** The best passages of the user's knowledge documents, never of saved calls. */
  searchMaterial(query: string, count: number): GroundingItem[];
}

export interface BriefArgs {
  apiKey: string;
  llmProviderId: string;
  profileId: string;
  openSettings: () => void;
  /** The brief task and the search of the stored documents. */
  services: BriefServices;
}

export function useBrief({ apiKey, llmProviderId, profileId, openSettings, services }: BriefArgs) {
  const [briefOpen, setBriefOpen] = useState(false);
  const [briefName, setBriefName] = useState('');
  const [briefCompany, setBriefCompany] = useState('');
  const [briefNotes, setBriefNotes] = useState('');
  const [briefText, setBriefText] = useState('');
  const [briefBusy, setBriefBusy] = useState(false);
  // Set at once, so a second press in the same frame finds the brief running.
  const running = useRef(false);

  const toggleBrief = useCallback(() => setBriefOpen((open) => !open), []);

  const generateBrief = useCallback(async () => {
    if (running.current) return;
    const key = apiKey.trim();
    if (key === '' && llmProviderId !== 'proxy') {
      openSettings();
      return;
    }
    running.current = true;
    setBriefBusy(true);
    setBriefText('');
    try {
      const material = services.searchMaterial(`${briefCompany} ${briefNotes}`.trim(), BRIEF_PASSAGES);
      const input = { name: briefName, company: briefCompany, notes: briefNotes };
      setBriefText(await services.preCallBrief(input, key, profileId, material));
    } catch (error) {
      setBriefText(`Error: ${errorMessage(error)}`);
    } finally {
      running.current = false;
      setBriefBusy(false);
    }
  }, [apiKey, llmProviderId, openSettings, services, briefName, briefCompany, briefNotes, profileId]);

  return {
    briefOpen,
    toggleBrief,
    briefName,
    setBriefName,
    briefCompany,
    setBriefCompany,
    briefNotes,
    setBriefNotes,
    briefText,
    briefBusy,
    generateBrief,
  };
}

export type Brief = ReturnType<typeof useBrief>;
