// The saved-call history: one record per call and an index of their summary fields, the most
// recently saved call first, kept in the record store (IndexedDB) under page storage's key names.
//
//   const calls = await openCallStore(records);
//   const saved = await saveSession(calls, { id, startedAt, endedAt, profileId, entries, summary, followUp });
//   listSessions(calls)[0].id === saved.id;
//
// The index is read when the store opens and again by every save and delete, inside the write's
// own transaction; the memory search's index follows every save and delete. Writes throw what the store throws (a full disk refuses them) and then
// change nothing; the caller shows the message. An index that cannot be read is rebuilt from the
// records, so no saved call is ever hidden.

import { inTurn, type RecordChange, type RecordStore } from '../lib/recordStore';
import { transcriptText } from '../meeting/entries';
import type { SavedCall, CallMeta, TranscriptEntry } from '../types';
import { MemoryIndex } from './memoryIndex';
import { CALLS_INDEX_KEY, CALL_KEY_PREFIX } from '../lib/storageKeys';

const TITLE_LIMIT = 60;
const UNTITLED = 'Untitled call';

/** What `saveSession` accepts: a call whose title may still be missing or empty. */
export type CallToSave = Omit<SavedCall, 'title'> & { title?: string };

export interface CallText {
  meta: CallMeta;
  text: string;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

function isCallMeta(value: unknown): value is CallMeta {
  return (
    isObject(value) &&
    typeof value.id === 'string' &&
    typeof value.startedAt === 'number' &&
    typeof value.endedAt === 'number' &&
    typeof value.profileId === 'string' &&
    typeof value.title === 'string'
  );
}

function isIndex(value: unknown): value is CallMeta[] {
  return Array.isArray(value) && value.every(isCallMeta);
}

function isEntry(value: unknown): value is TranscriptEntry {
  return isObject(value) && typeof value.speaker === 'string' && typeof value.text === 'string';
}

function isSavedCall(value: unknown): value is SavedCall {
  return (
    isCallMeta(value) &&
    Array.isArray((value as SavedCall).entries) &&
    (value as SavedCall).entries.every(isEntry) &&
    typeof (value as SavedCall).summary === 'string' &&
    typeof (value as SavedCall).followUp === 'string'
  );
}

function metaOf(call: SavedCall): CallMeta {
  return {
    id: call.id,
    startedAt: call.startedAt,
    endedAt: call.endedAt,
    profileId: call.profileId,
    title: call.title,
  };
}

/** The first non-blank entry text, cut to 57 characters and "…" when longer than 60. */
export function sessionTitle(entries: readonly TranscriptEntry[]): string {
  const first = entries.find((entry) => entry.text.trim() !== '');
  if (!first) return UNTITLED;
  return first.text.length > TITLE_LIMIT ? `${first.text.slice(0, TITLE_LIMIT - 3)}…` : first.text;
}

export interface CallStore {
  readonly records: RecordStore;
  /** The index as stored, in stored order. */
  index: CallMeta[];
  readonly memory: MemoryIndex;
  /** Settles once every call listed at opening is in the memory index. */
  readonly memoryReady: Promise<void>;
  /** The tail of the operations that change the store; each waits for the one before. */
  queue: Promise<unknown>;
}

/** Reads the index (rebuilt from the records when unreadable) and starts indexing the calls for search. */
export async function openCallStore(records: RecordStore): Promise<CallStore> {
  return callStoreOf(records, parseIndex(await records.get(CALLS_INDEX_KEY)) ?? (await rebuildIndex(records)));
}

/** A store over records whose index is known to be `index`, e.g. an empty one for a new database. */
export function callStoreOf(records: RecordStore, index: CallMeta[]): CallStore {
  let ready: () => void = () => undefined;
  const calls: CallStore = {
    records,
    index,
    memory: new MemoryIndex(),
    memoryReady: new Promise<void>((resolve) => (ready = resolve)),
    queue: Promise.resolve(),
  };
  void indexForSearch(calls, index.map((row) => row.id)).finally(ready);
  return calls;
}

// One call per step, so a save made meanwhile waits for one call's indexing at most.
async function indexForSearch(calls: CallStore, ids: readonly string[]): Promise<void> {
  for (const id of ids) {
    await inTurn(calls, async () => {
      const meta = calls.index.find((row) => row.id === id);
      if (!meta || calls.memory.has(id)) return;
      calls.memory.add(meta, transcriptOf(await loadSession(calls, id)));
    }).catch(() => undefined);
  }
}

export function parseIndex(text: string | null): CallMeta[] | null {
  const value = parseJson(text);
  return isIndex(value) ? value : null;
}

export function parseCall(text: string | null): SavedCall | null {
  const value = parseJson(text);
  return isSavedCall(value) ? value : null;
}

function parseJson(text: string | null): unknown {
  if (text === null || text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** Rows of the readable records under their own keys, latest save first, as a well-kept index orders them. */
export function indexOfRecords(entries: ReadonlyArray<readonly [string, string]>): CallMeta[] {
  const rows: CallMeta[] = [];
  for (const [key, text] of entries) {
    if (!key.startsWith(CALL_KEY_PREFIX)) continue;
    const call = parseCall(text);
    if (call?.id === key.slice(CALL_KEY_PREFIX.length)) rows.push(metaOf(call));
  }
  return rows.sort((a, b) => b.endedAt - a.endedAt || b.startedAt - a.startedAt);
}

async function rebuildIndex(records: RecordStore): Promise<CallMeta[]> {
  return indexOfRecords(await records.withPrefix(CALL_KEY_PREFIX));
}

// The index as written now, which another page of the origin may have changed since this one read
// it; unreadable, the rows this page knows (rebuilt from the records when it opened).
function storedIndex(calls: CallStore, text: string | null): CallMeta[] {
  return parseIndex(text) ?? calls.index;
}

/** The index in stored order. */
export function listSessions(calls: CallStore): CallMeta[] {
  return calls.index;
}

/** The record of a call, or null when it is absent, empty, unreadable or not a saved call. */
export async function loadSession(calls: CallStore, id: string): Promise<SavedCall | null> {
  return parseCall(await calls.records.get(CALL_KEY_PREFIX + id));
}

/**
 * Stores the call under its id, replacing an earlier save, and moves its row to the front. Record,
 * index and the `alongside` changes (the running call's draft it replaces) are written in one
 * transaction, so a refused write leaves everything as it was.
 */
export function saveSession(calls: CallStore, call: CallToSave, alongside: readonly RecordChange[] = []): Promise<SavedCall> {
  return inTurn(calls, async () => {
    const record: SavedCall = { ...call, title: call.title ? call.title : sessionTitle(call.entries) };
    const meta = metaOf(record);
    let index: CallMeta[] = [];
    await calls.records.update(CALLS_INDEX_KEY, (stored) => {
      index = [meta, ...storedIndex(calls, stored).filter((row) => row.id !== record.id)];
      return [
        [CALL_KEY_PREFIX + record.id, JSON.stringify(record)],
        [CALLS_INDEX_KEY, JSON.stringify(index)],
        ...alongside,
      ];
    });
    calls.index = index;
    calls.memory.add(meta, transcriptOf(record));
    return record;
  });
}

/** Removes a call and its row together; a refused write leaves the call listed and loadable. */
export function deleteSession(calls: CallStore, id: string): Promise<void> {
  return inTurn(calls, async () => {
    let index: CallMeta[] = [];
    await calls.records.update(CALLS_INDEX_KEY, (stored) => {
      index = storedIndex(calls, stored).filter((row) => row.id !== id);
      return [
        [CALLS_INDEX_KEY, JSON.stringify(index)],
        [CALL_KEY_PREFIX + id, null],
      ];
    });
    calls.index = index;
    calls.memory.remove(id);
  });
}

function transcriptOf(call: SavedCall | null): string {
  return call ? transcriptText(call.entries) : '';
}

/** Each indexed call with its transcript as text (`transcriptText`: lines by time); "" for a missing record. Reads every record. */
export async function sessionTexts(calls: CallStore): Promise<CallText[]> {
  return Promise.all(calls.index.map(async (meta) => ({ meta, text: transcriptOf(await loadSession(calls, meta.id)) })));
}
