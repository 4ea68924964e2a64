// The saved-call history: one record per call and an index of their summary fields, the most
// recently saved call first, kept in the record store (IndexedDB) under page storage's key names,
// with the memory search's index beside them.
//
//   const calls = await openCallStore(records);   // reads the history index, no record
//   const saved = await saveSession(calls, { id, startedAt, endedAt, profileId, entries, summary, followUp });
//   listSessions(calls)[0].id === saved.id;
//
// A record is read when it is opened, exported or saved again. Every save writes the record, the
// history index and the search index in one transaction; a refused write (a full disk) changes
// nothing and throws what the store threw, for the caller to show. An index that cannot be read is
// rebuilt from the records, so no saved call is ever hidden; one listing an id twice keeps its first row.

import { RECORDS, applyChanges, inTurn, type RecordChange, type RecordStore } from '../lib/recordStore';
import { transcriptText } from '../meeting/entries';
import type { SavedCall, CallMeta, TranscriptEntry } from '../types';
import { INDEX_SCOPE, deleteCallIndex, indexCall, putTotals, replaceCallIndex, summedTotals } from './memoryIndex';
import { mergeSoon } from './memoryMerge';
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
  /** The index as stored, in stored order, one row per id. */
  index: CallMeta[];
  /**
   * Ids deleted here whose row the store may still list, because writing the shorter index was
   * refused; every later write of the index leaves them out.
   */
  readonly dropped: Set<string>;
  /** The tail of the operations that change the store; each waits for the one before. */
  queue: Promise<unknown>;
  /** The memory index's check and build, once started (see memoryBuild). */
  indexing: { checked: Promise<void>; built: Promise<void> } | null;
  /** Calls listed and calls indexed so far, while the build runs; null once every call is in. */
  indexProgress: { indexed: number; total: number } | null;
}

/** Reads the index (rebuilt from the records when unreadable); no record is read. */
export async function openCallStore(records: RecordStore): Promise<CallStore> {
  return callStoreOf(records, parseIndex(await records.get(CALLS_INDEX_KEY)) ?? (await rebuildIndex(records)));
}

/** A store over records whose index is known to be `index`, e.g. an empty one for a new database. */
export function callStoreOf(records: RecordStore, index: CallMeta[]): CallStore {
  return { records, index: oneRowPerId(index), dropped: new Set(), queue: Promise.resolve(), indexing: null, indexProgress: null };
}

/** The rows with the first row of each id, in their order: the save path puts the latest first. */
function oneRowPerId(rows: CallMeta[]): CallMeta[] {
  const seen = new Set<string>();
  return rows.filter((row) => !seen.has(row.id) && seen.add(row.id));
}

export function parseIndex(text: string | null): CallMeta[] | null {
  const value = parseJson(text);
  return isIndex(value) ? oneRowPerId(value) : null;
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
function storedIndex(calls: CallStore, text: unknown): CallMeta[] {
  return (parseIndex(typeof text === 'string' ? text : null) ?? calls.index).filter((row) => !calls.dropped.has(row.id));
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
 * history index, search index and `alongside` (such as removing the call's kept copy) land in one
 * transaction, so a refused write leaves all of them as they were.
 */
export function saveSession(calls: CallStore, call: CallToSave, alongside: readonly RecordChange[] = []): Promise<SavedCall> {
  return inTurn(calls, async () => {
    const record: SavedCall = { ...call, title: call.title ? call.title : sessionTitle(call.entries) };
    const meta = metaOf(record);
    const memory = await indexCall(transcriptText(record.entries));
    const resaved = calls.dropped.delete(record.id);
    let index: CallMeta[] = [];
    try {
      await calls.records.transact(INDEX_SCOPE, 'readwrite', async (tx) => {
        const [storedText] = await Promise.all([tx.get(RECORDS, CALLS_INDEX_KEY), replaceCallIndex(tx, record.id, memory)]);
        index = [meta, ...storedIndex(calls, storedText).filter((row) => row.id !== record.id)];
        applyChanges(tx, [[CALL_KEY_PREFIX + record.id, JSON.stringify(record)], [CALLS_INDEX_KEY, JSON.stringify(index)], ...alongside]);
      });
    } catch (error) {
      if (resaved) calls.dropped.add(record.id);
      throw error;
    }
    calls.index = index;
    void mergeSoon(calls);
    return record;
  });
}

/**
 * Removes a call: first its record and search rows in a transaction that only deletes, which a full
 * store still takes and which frees room; then the shorter history index and the totals. When that
 * second write is refused the call is still gone: its row leaves the list here, later writes of the
 * index leave it out, and the next start's indexing drops it from the stored index.
 */
export function deleteSession(calls: CallStore, id: string): Promise<void> {
  return inTurn(calls, async () => {
    calls.index = await calls.records.transact(INDEX_SCOPE, 'readwrite', async (tx) => {
      tx.delete(RECORDS, CALL_KEY_PREFIX + id);
      await deleteCallIndex(tx, id);
      return storedIndex(calls, await tx.get(RECORDS, CALLS_INDEX_KEY)).filter((row) => row.id !== id);
    });
    await writeWithout(calls, id);
    void mergeSoon(calls);
  });
}

/** Writes the index without a row just taken out; refused, later writes of the index leave it out. */
async function writeWithout(calls: CallStore, id: string): Promise<void> {
  calls.dropped.add(id);
  await writeIndexAndTotals(calls).then(
    (index) => {
      calls.index = index;
      calls.dropped.delete(id);
    },
    (error: unknown) => console.warn('The shorter history index is written at the next change or start:', error),
  );
}

async function writeIndexAndTotals(calls: CallStore): Promise<CallMeta[]> {
  return calls.records.transact(INDEX_SCOPE, 'readwrite', async (tx) => {
    const index = storedIndex(calls, await tx.get(RECORDS, CALLS_INDEX_KEY));
    putTotals(tx, await summedTotals(tx));
    tx.put(RECORDS, CALLS_INDEX_KEY, JSON.stringify(index));
    return index;
  });
}

/**
 * Takes a row whose record is gone out of the list, and out of the stored index when the store
 * allows the write; otherwise later writes of the index leave it out.
 */
export function dropRowWithoutRecord(calls: CallStore, id: string): Promise<void> {
  return inTurn(calls, async () => {
    if (!calls.index.some((row) => row.id === id)) return;
    const stillGone = await calls.records.transact([RECORDS], 'readonly', async (tx) => (await tx.get(RECORDS, CALL_KEY_PREFIX + id)) === undefined);
    if (!stillGone) return;
    calls.index = calls.index.filter((row) => row.id !== id);
    await writeWithout(calls, id);
  });
}

/** A record's transcript as the memory search chunks it; "" for a missing or unreadable record. */
export function transcriptOf(call: SavedCall | null): string {
  return call ? transcriptText(call.entries) : '';
}

/** Each listed call with its transcript as text (`transcriptText`: lines by time); "" for a missing record. Reads every record. */
export async function sessionTexts(calls: CallStore): Promise<CallText[]> {
  return Promise.all(calls.index.map(async (meta) => ({ meta, text: transcriptOf(await loadSession(calls, meta.id)) })));
}
