// The collaborators of MainApp in the page: the real captures, providers, stores and shell bridge.
// Tests hand MainApp their own `AppServices` instead.

import { useState } from 'react';
import { findProfile } from '../assistant/profiles';
import { summarizeCall } from '../assistant/tasks';
import { emitEvent, onCloseRequested, readSecret, showOverlay, watchMainFocus, writeSecret } from '../bridge';
import { PcmSegmenter, captureOtherParty, openMicrophone, preparePcmCapture } from '../capture';
import { listSessions, saveSession } from '../history/sessionStore';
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
import type { SettingsServices } from './settings/services';
import type { SummaryServices } from './summary/summaryServices';

export interface AppServices {
  storage: Storage;
  meeting: MeetingServices;
  settings: SettingsServices;
  /** Absent: the page's own follow-up task, clipboard and downloads. */
  summary?: SummaryServices;
}

function pageServices(): AppServices {
  const storage = window.localStorage;
  const meeting: MeetingServices = {
    // Each opened stream goes to a new segmenter: its audio graph gets ready while the stream opens.
    openMicrophone: () => {
      preparePcmCapture();
      return openMicrophone(storage);
    },
    captureOtherParty: () => {
      preparePcmCapture();
      return captureOtherParty();
    },
    createSegmenter: (options) => new PcmSegmenter(options),
    transcribe: (segment, key, prompt) => currentSttProvider().transcribe(segment, key, prompt),
    summarizeCall: (transcript, key, profileId) => summarizeCall(transcript, key, findProfile(profileId)),
    usesHostedService: needsHostedSession,
    ensureSession,
    cloudBase,
    sendUsagePing: (url) => fetch(url, { mode: 'no-cors' }),
    saveSession: (session) => saveSession(storage, session),
    listSessions: () => listSessions(storage),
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
  return { storage, meeting, settings };
}

/** The given services, or the page's own, made once for the life of MainApp. */
export function useAppServices(given?: AppServices): AppServices {
  const [services] = useState(() => given ?? pageServices());
  return services;
}
