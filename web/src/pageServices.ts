// What is real in the pages: every service group MainApp hands its hooks, over the real captures,
// providers, tasks, stores, downloads and shell bridge. Tests hand MainApp their own `AppServices`.

import { extractActions } from './assistant/actionItems';
import { preCallBrief } from './assistant/preCallBrief';
import { findProfile } from './assistant/profiles';
import { answerQuestion, catchUp, draftFollowUp, suggestNextMove, summarizeCall } from './assistant/tasks';
import type { TriggerServices } from './assistant/triggerServices';
import {
  dataRoom,
  emitEvent,
  isDesktop,
  localWhisperSetUp,
  onCloseRequested,
  readSecret,
  releaseDataRoom,
  showOverlay,
  systemAudioSource,
  SYSTEM_AUDIO_LABEL,
  watchMainFocus,
  writeSecret,
} from './bridge';
import { hasShell, invokeShell } from './bridge/shell';
import { PcmSegmenter, captureOtherParty, openMicrophone, preparePcmCapture, preparePcmCaptureSoon, watchMicrophone } from './capture';
import { discardedStatus, readHeldCounts } from './history/heldCounts';
import { STATUS_MOVE_FAILED, moveFromPageStorage } from './history/pageStorageMove';
import { listSessions, saveSession, startCallStore, storedCallCount, type CallStore } from './history/callStore';
import { indexOffPage } from './history/memoryOffPage';
import { openRecordStore, type OpenWatch, type RecordStore } from './lib/recordStore';
import { watchRoom, type RoomReading } from './lib/fullDisk';
import { recoverKeptCalls } from './meeting/keptCall';
import type { MeetingServices } from './meeting/services';
import {
  cloudBase,
  currentLlmProvider,
  currentSttProvider,
  ensureSession,
  getOllamaModel,
  groqVerifyKey,
  needsHostedSession,
  ollamaListModels,
  ollamaStatus,
  setLlmProvider,
  setOllamaModel,
  setSttProvider,
} from './providers';
import { listDocs, openKnowledgeStore, searchDocs, toGrounding, type KnowledgeStore } from './retrieval/knowledgeStore';
import { downloadText } from './export/downloadText';
import { exportMarkdown, exportPdf } from './export/exportNotes';
import type { ActionEnvironment } from './views/actions/runAction';
import type { ActionItemServices } from './views/actions/useActionItems';
import type { AppServices } from './views/appServices';
import type { BriefServices } from './views/brief/useBrief';
import type { SettingsServices } from './views/settings/services';
import type { SummaryServices } from './views/summary/summaryServices';

/**
 * Opens the record store, moves what earlier versions kept in page storage and returns the page's
 * own services, the history's rows still being read (`calls.listing`); the calls that were running
 * when the page last stopped are saved once the main window is drawn (`recoverKept`). A failed move
 * leaves the old keys for the next start and says so.
 * `watch.blocked` hears that a tab of an earlier version keeps the store from opening, for as long
 * as it stays open.
 */
export async function openPageServices(watch: OpenWatch = {}): Promise<AppServices> {
  const storage = window.localStorage;
  const records = watchRoom(openRecordStore(undefined, watch), isDesktop() ? desktopRoom : browserRoom);
  // Makes the shell's reserve, when it is missing and the disk has room for it.
  if (isDesktop()) void dataRoom();
  let startStatus = '';
  try {
    await moveFromPageStorage(storage, records);
  } catch (error) {
    console.error('Moving saved calls out of page storage failed:', error);
    startStatus = STATUS_MOVE_FAILED;
  }
  // The history's rows are read in the background: the main window does not list them at first,
  // and a long history would hold its drawing back. Only their number is needed now, for the check
  // of a store the browser discarded. The read starts once these two are answered: in WebKit they
  // waited behind it when asked beside it, and held the window back as long.
  const [held, knowledge] = await Promise.all([storedCallCount(records), openKnowledgeStore(records)]);
  const calls = startCallStore(records);
  // The first start after an update from a release that kept the history as one list moves it
  // into rows: one long write, finished before the window is drawn rather than stalling it.
  if (!held.inRows && held.calls > 0) await calls.listing?.catch(() => undefined);
  // The search index's build, merges and searches run off the page thread where a worker starts.
  indexOffPage(calls);
  const discarded = discardedStatus(readHeldCounts(storage), { calls: held.calls, documents: listDocs(knowledge).length });
  const locks = pageLocks();
  startStatus = [discarded, startStatus].filter((part) => part !== '').join(' ');
  return {
    ...pageServices(storage, records, locks, calls, knowledge),
    startStatus,
    recoverKept: (onProgress) => recoverKeptCalls(records, locks, Date.now, (call, alongside) => saveSession(calls, call, alongside), onProgress),
  };
}

/** The desktop's data disk, the shell's reserve given up first when asked. */
async function desktopRoom(release: boolean): Promise<RoomReading | null> {
  const room = await (release ? releaseDataRoom() : dataRoom());
  return room && { free: room.free, size: room.size, disk: true, released: room.released };
}

/** What the browser says it still gives the pages. */
async function browserRoom(): Promise<RoomReading | null> {
  const estimate = await navigator.storage?.estimate?.();
  if (estimate?.quota === undefined || estimate.usage === undefined) return null;
  return { free: Math.max(0, estimate.quota - estimate.usage), size: null, disk: false, released: 0 };
}

/** WebKitGTK and Chromium have Web Locks; a page without them has no second tab to guard against in the desktop app. */
function pageLocks(): LockManager | null {
  return typeof navigator !== 'undefined' && navigator.locks ? navigator.locks : null;
}

function askBeforeUnload(): (() => void) | null {
  if (isDesktop()) return null;
  const ask = (event: BeforeUnloadEvent) => {
    event.preventDefault();
    // Older browsers ask only when a text is set; none shows it.
    event.returnValue = '';
  };
  window.addEventListener('beforeunload', ask);
  return () => window.removeEventListener('beforeunload', ask);
}

function pageServices(
  storage: Storage,
  records: RecordStore,
  locks: LockManager | null,
  calls: CallStore,
  knowledge: KnowledgeStore,
): AppServices {
  const meeting: MeetingServices = {
    prepareCapture: preparePcmCaptureSoon,
    // Each opened stream goes to a new segmenter: its audio graph gets ready while the stream opens.
    openMicrophone: () => {
      preparePcmCapture();
      return openMicrophone(storage, navigator.mediaDevices, isDesktop() ? SYSTEM_AUDIO_LABEL : undefined);
    },
    watchMicrophone: (stream, onUnsure) =>
      watchMicrophone(navigator.mediaDevices, stream, isDesktop() ? SYSTEM_AUDIO_LABEL : undefined, onUnsure),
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
    saveSession: (call, alongside) => saveSession(calls, call, alongside),
    listSessions: () => listSessions(calls),
    records,
    locks,
    emitEvent,
    showOverlay,
    watchMainFocus,
    onCloseRequested,
    askBeforeUnload,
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
    ollamaStatus,
    ollamaListModels,
    getOllamaModel,
    setOllamaModel,
    needsHostedSession,
    ensureSession,
    localWhisperSetUp,
    hearsSystemAudio: isDesktop(),
  };
  return {
    storage,
    calls,
    knowledge,
    meeting,
    settings,
    triggers: pageTriggerServices(knowledge),
    summary: pageSummaryServices(),
    brief: pageBriefServices(knowledge),
    actions: pageActionItemServices(),
  };
}

export function pageTriggerServices(knowledge: KnowledgeStore): TriggerServices {
  return {
    suggestNextMove: (transcript, key, profileId, grounding) =>
      suggestNextMove(transcript, key, findProfile(profileId), grounding),
    answerQuestion: (request, key, profileId) => answerQuestion(request, key, findProfile(profileId)),
    catchUp,
    searchDocs: (query, count) => searchDocs(knowledge, query, count),
    emitEvent,
  };
}

export function pageSummaryServices(): SummaryServices {
  return {
    draftFollowUp: (transcript, key, profileId) => draftFollowUp(transcript, key, findProfile(profileId)),
    // A page without a clipboard refuses the text like a clipboard that says no.
    writeClipboard: async (text) => navigator.clipboard.writeText(text),
    exportMarkdown,
    exportPdf,
  };
}

export function pageBriefServices(knowledge: KnowledgeStore): BriefServices {
  return {
    preCallBrief: (input, key, profileId, material) => preCallBrief(input, key, findProfile(profileId), material),
    searchMaterial: (query, count) => toGrounding(searchDocs(knowledge, query, count)),
  };
}

export function pageActionItemServices(): ActionItemServices {
  return {
    extractActions: (transcript, key, profileId) => extractActions(transcript, key, findProfile(profileId)),
    environment: pageActionEnvironment(),
  };
}

export function pageActionEnvironment(): ActionEnvironment {
  return {
    now: () => Date.now(),
    random: () => Math.random(),
    download: downloadText,
    openMailDraft: async (url) => {
      // The shell's opener answers whether a mail program took the draft; a browser cannot tell.
      if (hasShell()) await invokeShell('plugin:opener|open_url', { url });
      else window.location.href = url;
    },
    writeClipboard: (text) => navigator.clipboard.writeText(text),
  };
}
