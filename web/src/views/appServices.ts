// The collaborators of MainApp in the page: the real captures, providers, stores and shell bridge.
// Tests hand MainApp their own `AppServices` instead.

import { findProfile } from '../assistant/profiles';
import { summarizeCall } from '../assistant/tasks';
import {
  emitEvent,
  isDesktop,
  onCloseRequested,
  readSecret,
  showOverlay,
  systemAudioSource,
  watchMainFocus,
  writeSecret,
} from '../bridge';
import { PcmSegmenter, captureOtherParty, openMicrophone, preparePcmCapture } from '../capture';
import { STATUS_MOVE_FAILED, moveFromPageStorage } from '../history/pageStorageMove';
import { listSessions, openCallStore, saveSession, type CallStore } from '../history/callStore';
import { openRecordStore } from '../lib/recordStore';
import type { MeetingServices } from '../meeting/services';
import {
  cloudBase,
  currentLlmProvider,
  currentSttProvider,
  ensureSession,
  getOllamaModel,
  groqVerifyKey,
  needsHostedSession,
  ollamaListModels,
  ollamaPing,
  setLlmProvider,
  setOllamaModel,
  setSttProvider,
} from '../providers';
import { openKnowledgeStore, type KnowledgeStore } from '../retrieval/knowledgeStore';
import type { SettingsServices } from './settings/services';
import type { SummaryServices } from './summary/summaryServices';

export interface AppServices {
  /** Page storage: preferences, provider choices and flags. */
  storage: Storage;
  calls: CallStore;
  knowledge: KnowledgeStore;
  /** What the status line says at start-up; empty for nothing. */
  startStatus?: string;
  meeting: MeetingServices;
  settings: SettingsServices;
  /** Absent: the page's own follow-up task, clipboard and downloads. */
  summary?: SummaryServices;
}

/**
 * Opens the record store, moves what earlier versions kept in page storage, and returns the page's
 * own services. A failed move leaves the old keys for the next start and says so.
 */
export async function openPageServices(): Promise<AppServices> {
  const storage = window.localStorage;
  const records = openRecordStore();
  let startStatus = '';
  try {
    await moveFromPageStorage(storage, records);
  } catch (error) {
    console.error('Moving saved calls out of page storage failed:', error);
    startStatus = STATUS_MOVE_FAILED;
  }
  const [calls, knowledge] = await Promise.all([openCallStore(records), openKnowledgeStore(records)]);
  return { ...pageServices(storage, calls, knowledge), startStatus };
}

function pageServices(storage: Storage, calls: CallStore, knowledge: KnowledgeStore): AppServices {
  const meeting: MeetingServices = {
    // Each opened stream goes to a new segmenter: its audio graph gets ready while the stream opens.
    openMicrophone: () => {
      preparePcmCapture();
      return openMicrophone(storage);
    },
    // The shell's system-audio source exists only in the desktop app; a browser tab shares a screen.
    captureOtherParty: () => {
      preparePcmCapture();
      return captureOtherParty(navigator.mediaDevices, isDesktop() ? systemAudioSource : undefined);
    },
    createSegmenter: (options) => new PcmSegmenter(options),
    transcribe: (segment, key, prompt) => currentSttProvider().transcribe(segment, key, prompt),
    summarizeCall: (transcript, key, profileId) => summarizeCall(transcript, key, findProfile(profileId)),
    usesHostedService: needsHostedSession,
    ensureSession,
    cloudBase,
    sendUsagePing: (url) => fetch(url, { mode: 'no-cors' }),
    saveSession: (session) => saveSession(calls, session),
    listSessions: () => listSessions(calls),
    emitEvent,
    showOverlay,
    watchMainFocus,
    onCloseRequested,
    hasFocus: () => document.hasFocus(),
    now: () => Date.now(),
    consoleLog: (...items) => console.log(...items),
  };
  const settings: SettingsServices = {
    storage,
    readSecret,
    writeSecret,
    currentLlmProviderId: () => currentLlmProvider().id,
    currentSttProviderId: () => currentSttProvider().id,
    setLlmProvider,
    setSttProvider,
    verifyGroqKey: groqVerifyKey,
    verifySpeechProvider: (key) => currentSttProvider().verify(key),
    ollamaPing,
    ollamaListModels,
    getOllamaModel,
    setOllamaModel,
    needsHostedSession,
    ensureSession,
  };
  return { storage, calls, knowledge, meeting, settings };
}
