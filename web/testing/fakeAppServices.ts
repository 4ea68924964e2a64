// Test doubles for MainApp: the meeting's fakes, settings services over a memory page storage, and
// empty call and knowledge stores over a fresh IndexedDB.

import { vi } from 'vitest';
import { createMemoryStorage, type MemoryStorage } from './memoryStorage';
import { freshRecords, type TestRecords } from './records';
import { callStoreOf } from '../src/history/callStore';
import { knowledgeStoreOf } from '../src/retrieval/knowledgeStore';
import { fakeServices, type FakeServices } from './fakeMeetingServices';
import type { AppServices } from '../src/views/appServices';
import { pageActionItemServices, pageBriefServices, pageSummaryServices, pageTriggerServices } from '../src/pageServices';
import type { SettingsServices } from '../src/views/settings/services';
import type { OllamaStatus } from '../src/providers/ollamaClient';

export interface FakeSettingsServices extends SettingsServices {
  storage: MemoryStorage;
  secrets: Map<string, string>;
  providers: { llm: string; stt: string };
}

export function fakeSettingsServices(overrides: Partial<Omit<SettingsServices, 'storage'>> = {}): FakeSettingsServices {
  const storage = createMemoryStorage();
  // Past first-run onboarding, so MainApp shows its main view.
  storage.setItem('quillory.onboarded', '1');
  const secrets = new Map<string, string>();
  const providers = { llm: 'groq', stt: 'groq' };
  let ollamaModel = 'llama3.2';
  return {
    storage,
    secrets,
    providers,
    readSecret: vi.fn(async (name: string) => secrets.get(name) ?? null),
    writeSecret: vi.fn(async (name: string, value: string) => {
      secrets.set(name, value);
    }),
    currentLlmProviderId: () => providers.llm,
    currentSttProviderId: () => providers.stt,
    // As the page's registry does: the choice is held, then a refused write is thrown.
    setLlmProvider: vi.fn((id: string) => {
      providers.llm = id;
      storage.setItem('Quillory.llmProvider', id);
    }),
    setSttProvider: vi.fn((id: string) => {
      providers.stt = id;
      storage.setItem('Quillory.sttProvider', id);
    }),
    verifyGroqKey: vi.fn(async (key: string) => key === 'gsk_good'),
    verifySpeechProvider: vi.fn(async () => true),
    ollamaStatus: vi.fn(async (): Promise<OllamaStatus> => 'ready'),
    ollamaListModels: vi.fn(async () => ['qwen2.5', 'llama3.2']),
    getOllamaModel: () => ollamaModel,
    setOllamaModel: vi.fn((name: string) => {
      ollamaModel = name;
    }),
    needsHostedSession: () => providers.llm === 'proxy' || providers.stt === 'proxy',
    ensureSession: vi.fn(async () => 'token'),
    localWhisperSetUp: vi.fn(async () => true),
    hearsSystemAudio: false,
    ...overrides,
  };
}

export interface FakeAppServices extends AppServices {
  meeting: FakeServices;
  settings: FakeSettingsServices;
  /** Where `calls` and `knowledge` keep their records. */
  records: TestRecords;
}

export function fakeAppServices(settings: FakeSettingsServices = fakeSettingsServices()): FakeAppServices {
  const records = freshRecords();
  const knowledge = knowledgeStoreOf(records, null);
  return {
    storage: settings.storage,
    calls: callStoreOf(records, []),
    knowledge,
    meeting: fakeServices({ records }),
    settings,
    // The page's own tasks, through the providers the test configures.
    triggers: pageTriggerServices(knowledge),
    summary: pageSummaryServices(),
    brief: pageBriefServices(knowledge),
    actions: pageActionItemServices(),
    records,
  };
}
