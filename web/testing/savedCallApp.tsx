// Test support: MainApp over one call store that both the meeting and the history use, seeded
// with saved calls, with a follow-up task, clipboard and downloads that the test controls.

import { act, render } from '@testing-library/react';
import { vi } from 'vitest';
import type { SavedCall, TranscriptEntry } from '../src/types';
import type { CallNotes } from '../src/export/callNotes';
import { deferred, type Deferred } from './fakeMeetingServices';
import { MainApp } from '../src/views/MainApp';
import { fakeAppServices, type FakeAppServices } from './fakeAppServices';
import type { SummaryServices } from '../src/views/summary/summaryServices';
import { listSessions, saveSession } from '../src/history/callStore';
import { settleRecords } from './records';

export interface FakeSummaryServices extends SummaryServices {
  followUps: Array<{ transcript: string; key: string; profileId: string; reply: Deferred<string> }>;
  clipboard: string[];
  clipboardRefuses: boolean;
  markdownExports: CallNotes[];
  pdfExports: CallNotes[];
  pdfFailure: Error | null;
  markdownFailure: Error | null;
}

export function fakeSummaryServices(): FakeSummaryServices {
  const services: FakeSummaryServices = {
    followUps: [],
    clipboard: [],
    clipboardRefuses: false,
    markdownExports: [],
    pdfExports: [],
    pdfFailure: null,
    markdownFailure: null,
    draftFollowUp: (transcript, key, profileId) => {
      const reply = deferred<string>();
      services.followUps.push({ transcript, key, profileId, reply });
      return reply.promise;
    },
    writeClipboard: vi.fn(async (text: string) => {
      if (services.clipboardRefuses) throw new Error('denied');
      services.clipboard.push(text);
    }),
    exportMarkdown: async (notes) => {
      if (services.markdownFailure) throw services.markdownFailure;
      services.markdownExports.push(notes);
    },
    exportPdf: async (notes) => {
      if (services.pdfFailure) throw services.pdfFailure;
      services.pdfExports.push(notes);
    },
  };
  return services;
}

export const entry = (t: number, speaker: 'You' | 'Them', text: string): TranscriptEntry => ({
  id: `${t}-e${text.length}`,
  t,
  speaker,
  text,
});

export function savedCall(startedAt: number, fields: Partial<SavedCall> = {}): SavedCall {
  return {
    id: String(startedAt),
    startedAt,
    endedAt: startedAt + 60_000,
    profileId: 'sales',
    entries: [entry(startedAt + 5_000, 'Them', 'Hello from the call.')],
    summary: '## Recap\n- Hello',
    followUp: '',
    title: '',
    ...fields,
  };
}

export interface SavedCallApp {
  services: FakeAppServices;
  summary: FakeSummaryServices;
}

/** Saves the calls in the given order (the last one ends up first in the history) and renders. */
export async function renderWithSavedCalls(calls: SavedCall[]): Promise<SavedCallApp> {
  const services = fakeAppServices();
  const store = services.calls;
  services.settings.secrets.set('Quillory.groqKey', 'gsk_test');
  services.meeting.saveSession = (session) => saveSession(store, session);
  services.meeting.listSessions = () => listSessions(store);
  const summary = fakeSummaryServices();
  services.summary = summary;
  for (const call of calls) await saveSession(store, call);
  render(<MainApp services={services} />);
  // The key and the stores are read at mount: a Start pressed before they arrive would open the settings.
  await act(() => settleRecords());
  return { services, summary };
}
