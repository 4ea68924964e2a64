// The saved-call history: one record per call and a row per call of its summary fields, listed
// the most recently saved call first, kept in the record store (IndexedDB) under page storage's
// key names, with the memory search's index beside them.
//
//   const calls = await openCallStore(records);   // reads the history's rows, no record
//   const later = startCallStore(records);         // the same read in the background: await later.listing
//   const saved = await saveSession(calls, { id, startedAt, endedAt, profileId, entries, summary, followUp });
//   listSessions(calls)[0].id === saved.id;
//
// A record is read when it is opened, exported or saved again. Every save writes the record, its
// history row and the search index in one transaction; a refused write (a full disk) changes
// nothing and throws what the store threw, for the caller to show. The list an earlier release
// kept under `CALLS_INDEX_KEY` is moved into rows at the first open and then left as it was; one
// that cannot be read is rebuilt from the records, so no saved call is ever hidden, and one
// listing an id twice keeps its first row.
//
// Several pages of the origin (browser tabs) share the store. What holds after every transaction,
// whichever page ran it and however their transactions interleave:
// - A call is listed (has a history row) exactly when its record is stored; a save writes record,
//   row and search rows together, and a delete takes them out together in a transaction that only
//   deletes, so it works on a full store.
// - What exists is decided inside a transaction from what it reads, never from a page's copy of
//   the list: a build, repair or cleaning deletes search rows only of calls the stored history no
//   longer lists, read in the same transaction (`listedIds`, `isListed`).
// - Every listed call is indexed at its latest save (once the first build after an upgrade ran):
//   a search finds it by its words, counts only calls its own snapshot lists and has indexed, and
//   returns each hit's text from that snapshot, so a deleted call never comes back and no hit lacks
//   its text; the ranking is a fresh BM25 ranking of the stored records.
// - The history's stamp moves on with every change, so a page that missed another page's news
//   (a `BroadcastChannel` message) learns of it at its next `refreshSessions`, before it lists or
//   searches; a delete whose stamp a full store refused is told by its news alone.

import { HISTORY_STORES, RECORDS, applyChanges, inTurn, type RecordChange, type RecordStore, type StoreTransaction } from '../lib/recordStore';
import { transcriptParts, transcriptText } from '../meeting/entries';
import type { SavedCall, CallMeta, TranscriptEntry } from '../types';
import { indexCall, type CallIndex } from './memoryEncoding';
import { INDEX_SCOPE, deleteCallIndex, markDeletedEntries, putTotals, replaceCallIndex, storedTotals, summedTotals } from './memoryIndex';
import { mergeSoon, type PassScope } from './memoryMerge';
import type { IndexWork } from './memoryOffPage';
import { watchersOf } from '../lib/watchers';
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
  /** The history as this page last read or wrote it, latest save first, one row per id. */
  history: CallMeta[];
  /** The stamp of the stored history that `history` agrees with; null when not known. */
  stamp: number | null;
  /** The tail of the operations that change the store; each waits for the one before. */
  queue: Promise<unknown>;
  /** The memory index's check and build, once started (see memoryBuild). */
  indexing: { checked: Promise<void>; built: Promise<void> } | null;
  /** Calls listed and calls indexed so far, while the build runs; null once every call is in. */
  indexProgress: { indexed: number; total: number } | null;
  /** The worker the index's build, merges and searches run in; null where they run in the page. */
  offPage: IndexWork | null;
  /**
   * The history's first read (`startCallStore`) until the page has read the whole history: null once
   * it landed, or after it failed, once a refresh or a save read the rows. Until then `history` is
   * empty and `stamp` null: what lists the calls awaits it.
   */
  listing: Promise<void> | null;
}

/** A `calls` row: a call's summary fields and the stamp of its latest save, which orders the list. */
interface ListRow extends CallMeta {
  saved: number;
}

const STAMP_KEY = 'stamp';
/** The stores the history's list is read from: its rows, or before they exist, the records. */
export const HISTORY_SCOPE = [RECORDS, ...HISTORY_STORES] as const;

/** Reads the history's rows (moving an earlier release's list into rows first); no record is read. */
export async function openCallStore(records: RecordStore): Promise<CallStore> {
  const calls = startCallStore(records);
  try {
    await calls.listing;
  } catch (error) {
    channels.get(calls)?.close();
    throw error;
  }
  return calls;
}

/**
 * The store at once, its history's rows read in the background (`listing`), so a window is drawn
 * before a long history is read. The read is the store's first operation in turn: a save, delete
 * or refresh asked meanwhile runs after it. A read that failed leaves the stamp unknown, so the
 * next refresh or save reads the rows again.
 */
export function startCallStore(records: RecordStore): CallStore {
  const calls = callStoreOf(records, []);
  // Heard from the start: news sent while the rows are read is handled after the read.
  hearOtherPages(calls);
  const read = inTurn(calls, async () => {
    const history = await readOrMoveHistory(records);
    calls.history = oneRowPerId(history.rows);
    calls.stamp = history.stamp;
  });
  const listing = read.then(() => {
    calls.listing = null;
  });
  // A failed read is told to whoever awaits it, never as an unhandled rejection.
  listing.catch(() => undefined);
  calls.listing = listing;
  return calls;
}

async function readOrMoveHistory(records: RecordStore): Promise<{ rows: CallMeta[]; stamp: number | null }> {
  // A history in rows is read in the one transaction that finds its stamp. One not moved yet is
  // moved before the list is read: an earlier list that cannot be read is rebuilt from every
  // record, which is then read once, not once to look and once to move.
  const history = await records.transact(HISTORY_SCOPE, 'readonly', async (tx) => ((await storedStamp(tx)) === null ? null : readHistory(tx)));
  if (history !== null) return history;
  try {
    await records.transact(HISTORY_SCOPE, 'readwrite', stampIn);
  } catch (error) {
    // Listed from the earlier list meanwhile; the next change or start moves it.
    console.warn('The history list is moved into rows at the next change:', error);
  }
  return records.transact(HISTORY_SCOPE, 'readonly', readHistory);
}

/** How many calls the store holds, and whether they are listed in rows yet. */
export interface StoredCount {
  calls: number;
  /** False for a new store and for a history an earlier release kept as one list, which the first read moves into rows. */
  inRows: boolean;
}

/** Counts the stored calls without reading a row: the history's rows, or before there are any, the records. */
export function storedCallCount(records: RecordStore): Promise<StoredCount> {
  return records.transact(HISTORY_SCOPE, 'readonly', async (tx) => {
    const inRows = (await storedStamp(tx)) !== null;
    return { calls: await (inRows ? tx.count('calls') : tx.count(RECORDS, recordKeys())), inRows };
  });
}

/** What a page tells the other pages of the origin after it changed the history. */
interface HistoryNews {
  /** A call deleted: gone even when the stamp could not be moved on (a full store). */
  deleted?: string;
}

const channels = new WeakMap<CallStore, BroadcastChannel>();
const otherPagesChanges = watchersOf<CallStore>();

/** Calls `watch` each time the list changed because another page of the origin saved or deleted a call. */
export function watchSessions(calls: CallStore, watch: () => void): () => void {
  return otherPagesChanges.watch(calls, watch);
}

function hearOtherPages(calls: CallStore): void {
  if (typeof BroadcastChannel === 'undefined') return;
  const channel = new BroadcastChannel(`${calls.records.name}.history`);
  // Node's channel would keep a test run alive; a page's ends with the page.
  (channel as { unref?: () => void }).unref?.();
  channel.onmessage = (event: MessageEvent<HistoryNews>) => {
    const deleted = typeof event.data?.deleted === 'string' ? event.data.deleted : null;
    void refreshSessions(calls, deleted ?? undefined).then(
      (changed) => {
        if (changed) otherPagesChanges.tell(calls);
      },
      (error: unknown) => console.warn('The history changed in another tab and could not be read again:', error),
    );
  };
  channels.set(calls, channel);
}

function tellOtherPages(calls: CallStore, news: HistoryNews): void {
  channels.get(calls)?.postMessage(news);
}

/**
 * Reads the history again when its stored stamp says another page of the origin changed it since
 * this page last read or wrote it (the check before listing or searching, for a page that missed
 * the other page's news); returns whether the list changed. `deleted`, a call another page says it
 * deleted, leaves the list when the store no longer lists it, also when that page's full store
 * kept the stamp from moving on.
 */
export function refreshSessions(calls: CallStore, deleted?: string): Promise<boolean> {
  return inTurn(calls, async () => {
    const found = await calls.records.transact(HISTORY_SCOPE, 'readonly', async (tx) => {
      const stamp = await storedStamp(tx);
      if (stamp === null || stamp !== calls.stamp) return { history: await readHistory(tx) };
      const gone = deleted !== undefined && calls.history.some((row) => row.id === deleted) && (await tx.get('calls', deleted)) === undefined;
      return gone ? { gone: deleted } : null;
    });
    if (!found) return false;
    if ('gone' in found) {
      calls.history = calls.history.filter((row) => row.id !== found.gone);
      return true;
    }
    calls.history = found.history.rows;
    calls.stamp = found.history.stamp;
    calls.listing = null;
    return true;
  });
}

/** A store over records whose history is known to be `history`, e.g. an empty one for a new database. */
export function callStoreOf(records: RecordStore, history: CallMeta[]): CallStore {
  return { records, history: oneRowPerId(history), stamp: null, queue: Promise.resolve(), indexing: null, indexProgress: null, offPage: null, listing: null };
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

const asText = (value: unknown) => (typeof value === 'string' ? value : null);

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

/** Every record key: "\uffff" sorts after every character a key can carry after the prefix. */
const recordKeys = () => IDBKeyRange.bound(CALL_KEY_PREFIX, `${CALL_KEY_PREFIX}\uffff`);

async function recordEntries(tx: StoreTransaction): Promise<Array<[string, string]>> {
  const [keys, values] = await Promise.all([tx.getAllKeys(RECORDS, recordKeys()), tx.getAll(RECORDS, recordKeys())]);
  return keys.flatMap((key, i): Array<[string, string]> => (typeof key === 'string' && typeof values[i] === 'string' ? [[key, values[i] as string]] : []));
}

/** The ids of the stored records, from their keys alone. */
export async function recordedIds(tx: StoreTransaction): Promise<Set<string>> {
  const keys = await tx.getAllKeys(RECORDS, recordKeys());
  return new Set(keys.flatMap((key) => (typeof key === 'string' ? [key.slice(CALL_KEY_PREFIX.length)] : [])));
}

/** The stamp of the stored history, which every save moves on; null before its first move into rows. */
export async function storedStamp(tx: StoreTransaction): Promise<number | null> {
  const stamp = await tx.get('callsChanged', STAMP_KEY);
  return typeof stamp === 'number' ? stamp : null;
}

function asListRow(value: unknown): ListRow | null {
  return isCallMeta(value) && typeof (value as Partial<ListRow>).saved === 'number' ? (value as ListRow) : null;
}

/** A row read as stored, or from its record when it cannot be read (listed last); null when neither can. */
async function rowAt(tx: StoreTransaction, key: IDBValidKey, value: unknown): Promise<ListRow | null> {
  const row = asListRow(value);
  if (row?.id === key) return row;
  const call = typeof key === 'string' ? parseCall(asText(await tx.get(RECORDS, CALL_KEY_PREFIX + key))) : null;
  return call?.id === key ? { ...metaOf(call), saved: -Infinity } : null;
}

/** Whether the history lists `a` before `b`: the later save first, then the later end, then key order. */
function listedBefore(a: ListRow, b: ListRow): boolean {
  return a.saved === b.saved ? a.endedAt > b.endedAt || (a.endedAt === b.endedAt && a.id < b.id) : a.saved > b.saved;
}

const metaOfRow = ({ id, startedAt, endedAt, profileId, title }: CallMeta): CallMeta => ({ id, startedAt, endedAt, profileId, title });

/** The stored rows, latest save first; a row that cannot be read is listed last from its record. */
async function storedRows(tx: StoreTransaction): Promise<CallMeta[]> {
  // A row keeps its key as its id, so the values alone list the history: the keys are read (a
  // second walk over every row, which in a large store costs as much as a tenth of a second) only
  // when a row cannot be read and its record has to stand in.
  const values = await tx.getAll('calls');
  const readable = values.map(asListRow);
  const rows = readable.every((row) => row !== null)
    ? (readable as ListRow[])
    : await Promise.all((await tx.getAllKeys('calls')).map((key, i) => rowAt(tx, key, values[i])));
  return rows
    .filter((row): row is ListRow => row !== null)
    .sort((a, b) => (listedBefore(a, b) ? -1 : listedBefore(b, a) ? 1 : 0))
    .map(metaOfRow);
}

/** A listed call's summary fields and its place in the history's order (`Listing.before` compares them). */
export interface ListedCall {
  meta: CallMeta;
  order: ListRow;
}

/**
 * What the stored history lists, read in the caller's transaction without reading every row: the
 * ids from the keys alone, or none when the counts told they are the indexed calls, and the row of
 * a call when asked.
 */
export interface Listing {
  /** Null: every indexed call (`indexAgrees`). */
  ids: ReadonlySet<string> | null;
  /** The call's row as the history lists it; null when it lists none it can read. */
  call(id: string): Promise<ListedCall | null>;
  /** Whether the history lists `a` before `b`. */
  before(a: ListedCall, b: ListedCall): boolean;
}

/** The listing; `agreeing`, the counts told the history lists exactly the indexed calls (no ids read). */
export async function storedListing(tx: StoreTransaction, agreeing = false): Promise<Listing> {
  const before = (a: ListedCall, b: ListedCall) => listedBefore(a.order, b.order);
  if ((await storedStamp(tx)) === null) {
    // An earlier release's list, read whole: its order is its positions.
    const rows = (await readHistory(tx)).rows;
    const at = new Map(rows.map((meta, position): [string, ListedCall] => [meta.id, { meta, order: { ...meta, saved: -position } }]));
    return { ids: new Set(at.keys()), call: async (id) => at.get(id) ?? null, before };
  }
  const keys = agreeing ? null : await tx.getAllKeys('calls');
  return {
    ids: keys && new Set(keys.filter((key): key is string => typeof key === 'string')),
    call: async (id) => {
      const order = await rowAt(tx, id, await tx.get('calls', id));
      return order ? { meta: metaOfRow(order), order } : null;
    },
    before,
  };
}

/**
 * Whether the stored history lists exactly the calls the search index holds, told by one count
 * (reading every key of a long history takes longer than a search may): as many history rows as
 * the totals count indexed calls. A save writes row, call and totals together; a delete takes out
 * row, call and totals, and its second write puts the totals back with the deleted call's entries
 * marked for cleaning; a row without a record (an earlier release's list) is never indexed; a build
 * or repair brings them back in step. Missing totals or a count that differs send the caller to the keys.
 */
export async function indexAgrees(tx: StoreTransaction): Promise<boolean> {
  const [stamp, listed, totals] = await Promise.all([storedStamp(tx), tx.count('calls'), storedTotals(tx)]);
  return stamp !== null && totals?.calls === listed;
}

/**
 * The history as stored with its stamp. Before this layout's first open (stamp null) it is the list
 * an earlier release kept under `CALLS_INDEX_KEY`, or, when that cannot be read, the records' rows.
 */
async function readHistory(tx: StoreTransaction): Promise<{ rows: CallMeta[]; stamp: number | null }> {
  const stamp = await storedStamp(tx);
  if (stamp !== null) return { rows: await storedRows(tx), stamp };
  return { rows: parseIndex(asText(await tx.get(RECORDS, CALLS_INDEX_KEY))) ?? indexOfRecords(await recordEntries(tx)), stamp: null };
}

function putRow(tx: StoreTransaction, row: CallMeta, saved: number): void {
  const { id, startedAt, endedAt, profileId, title } = row;
  tx.put('calls', id, { id, startedAt, endedAt, profileId, title, saved });
}

/**
 * The stored history's stamp. A history an earlier release left as one list is moved into rows
 * first, in its order; the list's key is left as it was.
 */
async function stampIn(tx: StoreTransaction): Promise<number> {
  const stamp = await storedStamp(tx);
  if (stamp !== null) return stamp;
  const { rows } = await readHistory(tx);
  rows.forEach((row, i) => putRow(tx, row, rows.length - i));
  tx.put('callsChanged', STAMP_KEY, rows.length);
  return rows.length;
}

/** The history as stored, latest save first, read in the caller's transaction (a search's snapshot). */
export async function storedSessions(tx: StoreTransaction): Promise<CallMeta[]> {
  return (await readHistory(tx)).rows;
}

/**
 * The ids the stored history lists, read in the caller's transaction: what a build, repair or
 * cleaning treats as gone is decided from this, never from a page's copy, which another page of
 * the origin may have outdated.
 */
export async function listedIds(tx: StoreTransaction): Promise<ReadonlySet<string>> {
  return (await storedListing(tx)).ids!;
}

/** Whether the stored history lists the call, read in the caller's transaction. */
export async function isListed(tx: StoreTransaction, id: string): Promise<boolean> {
  if ((await storedStamp(tx)) === null) return (await listedIds(tx)).has(id);
  return (await tx.get('calls', id)) !== undefined;
}

/**
 * Adds the rows the stored history lacks behind its own rows, in their order (calls moved from
 * page storage). A history not moved into rows yet is left for its move, which reads the list.
 */
export async function addRowsBehind(tx: StoreTransaction, rows: readonly CallMeta[]): Promise<void> {
  const stamp = await storedStamp(tx);
  if (stamp === null) return;
  const stored = (await tx.getAll('calls')).map(asListRow).filter((row): row is ListRow => row !== null);
  const listed = new Set(stored.map((row) => row.id));
  const lowest = Math.min(0, ...stored.map((row) => row.saved));
  oneRowPerId(rows.filter((row) => !listed.has(row.id))).forEach((row, i) => putRow(tx, row, lowest - 1 - i));
  tx.put('callsChanged', STAMP_KEY, stamp + 1);
}

/** The history in stored order, as this page last read or wrote it; empty while `listing` runs. */
export function listSessions(calls: CallStore): CallMeta[] {
  return calls.history;
}

/** The record of a call, or null when it is absent, empty, unreadable or not a saved call. */
export async function loadSession(calls: CallStore, id: string): Promise<SavedCall | null> {
  return parseCall(await calls.records.get(CALL_KEY_PREFIX + id));
}

/**
 * Stores the call under its id, replacing an earlier save, and moves its row to the front. Record,
 * history row, search index and `alongside` (such as removing the call's kept copy) land in one
 * transaction, so a refused write leaves all of them as they were. The save writes one row of the
 * history, whatever its length; the whole list is read only when another page changed it.
 */
export function saveSession(calls: CallStore, call: CallToSave, alongside: readonly RecordChange[] = []): Promise<SavedCall> {
  return inTurn(calls, async () => {
    const record: SavedCall = { ...call, title: call.title ? call.title : sessionTitle(call.entries) };
    const meta = metaOf(record);
    let memory: CallIndex | null = await indexCall(transcriptParts(record.entries));
    const after = await calls.records.transact(INDEX_SCOPE, 'readwrite', async (tx) => {
      const [stamp] = await Promise.all([stampIn(tx), replaceCallIndex(tx, record.id, memory!)]);
      // The chunk texts are the store's now: let go before the record's text is made.
      memory = null;
      const earlier = stamp === calls.stamp ? calls.history : await storedRows(tx);
      putRow(tx, meta, stamp + 1);
      tx.put('callsChanged', STAMP_KEY, stamp + 1);
      applyChanges(tx, [[CALL_KEY_PREFIX + record.id, JSON.stringify(record)], ...alongside]);
      return { stamp: stamp + 1, history: [meta, ...earlier.filter((row) => row.id !== record.id)] };
    });
    calls.history = after.history;
    calls.stamp = after.stamp;
    // The whole history: read in the save's transaction unless this page's copy was up to date.
    calls.listing = null;
    tellOtherPages(calls, {});
    void mergeIndexSoon(calls, { deleted: false });
    return record;
  });
}

/** Asks for a merge pass where the index's work runs, in the page's worker or in the page; settles once it ended. */
export function mergeIndexSoon(calls: CallStore, scope: PassScope = { deleted: true }): Promise<void> {
  return calls.offPage ? calls.offPage.merge(scope) : mergeSoon(calls, scope);
}

/**
 * Removes a call: its record, its history row and its search rows in a transaction that only
 * deletes, which a full store still takes and which frees room; then the history's stamp and the
 * totals. When that second write is refused the call is still gone everywhere.
 */
export function deleteSession(calls: CallStore, id: string): Promise<void> {
  return inTurn(calls, async () => {
    await calls.records.transact(INDEX_SCOPE, 'readwrite', async (tx) => {
      if ((await storedStamp(tx)) === null) await stampIn(tx);
      tx.delete(RECORDS, CALL_KEY_PREFIX + id);
      tx.delete('calls', id);
      await deleteCallIndex(tx, id);
    });
    calls.history = calls.history.filter((row) => row.id !== id);
    await markChanged(calls, id);
    tellOtherPages(calls, { deleted: id });
    void mergeIndexSoon(calls);
  });
}

/**
 * Moves the stamp on after a change that only deleted; after a delete of a call's search rows
 * (`deleted`), with the totals the delete took out and the call's entries marked for cleaning.
 * Refused, the change stands, and the stamp moves with the next change.
 */
async function markChanged(calls: CallStore, deleted: string | null): Promise<void> {
  await calls.records
    .transact(INDEX_SCOPE, 'readwrite', async (tx) => {
      const stamp = await stampIn(tx);
      const history = stamp === calls.stamp ? calls.history : await storedRows(tx);
      tx.put('callsChanged', STAMP_KEY, stamp + 1);
      if (deleted !== null) {
        await markDeletedEntries(tx, deleted);
        putTotals(tx, await summedTotals(tx));
      }
      return { stamp: stamp + 1, history };
    })
    .then(
      (after) => {
        calls.history = after.history;
        calls.stamp = after.stamp;
      },
      (error: unknown) => console.warn('The history\'s change stamp and the search totals are written at the next change:', error),
    );
}

/**
 * Takes a row whose record is gone (a list an earlier release kept, naming a call deleted since)
 * out of the history, unless the record came back meanwhile.
 */
export function removeOrphanRow(calls: CallStore, id: string): Promise<void> {
  return inTurn(calls, async () => {
    const removed = await calls.records.transact(HISTORY_SCOPE, 'readwrite', async (tx) => {
      if ((await tx.get(RECORDS, CALL_KEY_PREFIX + id)) !== undefined) return false;
      if ((await storedStamp(tx)) === null) await stampIn(tx);
      tx.delete('calls', id);
      return true;
    });
    if (!removed) return;
    calls.history = calls.history.filter((row) => row.id !== id);
    await markChanged(calls, null);
    tellOtherPages(calls, { deleted: id });
  });
}

/** A record's transcript as the memory search chunks it; "" for a missing or unreadable record. */
export function transcriptOf(call: SavedCall | null): string {
  return call ? transcriptText(call.entries) : '';
}

/** Each listed call with its transcript as text (`transcriptText`: lines by time); "" for a missing record. Reads every record. */
export async function sessionTexts(calls: CallStore): Promise<CallText[]> {
  await calls.listing?.catch(() => undefined);
  return Promise.all(calls.history.map(async (meta) => ({ meta, text: transcriptOf(await loadSession(calls, meta.id)) })));
}
