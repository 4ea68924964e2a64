// Moves saved calls and knowledge documents from page storage (where earlier versions kept them)
// into the record store, once, at start-up.
//
//   await moveFromPageStorage(localStorage, records);   // throws when the copy failed; old keys stay
//
// Copy in one transaction, read back and compare, and only then remove the old keys: a move that
// fails leaves page storage as it was, to be tried again at the next start. What the record store
// already holds was written later and wins; the rows and documents it lacks are added behind its
// own (to the history's rows, and to the list an earlier release kept, which a store not opened by
// this release yet moves into rows), so no call is dropped or listed twice.

import { HISTORY_STORES, RECORDS, applyChanges, type RecordChange, type RecordStore } from '../lib/recordStore';
import type { CallMeta } from '../types';
import { addRowsBehind, indexOfRecords, parseIndex } from './callStore';
import { CALLS_INDEX_KEY, CALL_KEY_PREFIX, KNOWLEDGE_KEY } from '../lib/storageKeys';

export const STATUS_MOVE_FAILED = 'Saved calls from an earlier version could not be moved yet; they stay where they were and the move is tried again at the next start.';

function pageKeys(storage: Storage): string[] {
  const keys = Array.from({ length: storage.length }, (_, i) => storage.key(i));
  return keys.filter(
    (key): key is string =>
      key !== null && (key === CALLS_INDEX_KEY || key === KNOWLEDGE_KEY || key.startsWith(CALL_KEY_PREFIX)),
  );
}

function parseArray(text: string | null): Array<{ id?: unknown }> | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/** The rows of both indexes, the record store's first; ids it already lists are not added again. */
function mergedIndex(stored: CallMeta[], moved: CallMeta[]): CallMeta[] {
  const ids = new Set(stored.map((row) => row.id));
  return [...stored, ...moved.filter((row) => !ids.has(row.id))];
}

async function indexChange(storage: Storage, records: RecordStore, recordEntries: Array<[string, string]>): Promise<RecordChange> {
  const pageText = storage.getItem(CALLS_INDEX_KEY);
  const storedText = await records.get(CALLS_INDEX_KEY);
  const pageIndex = parseIndex(pageText);
  const stored = parseIndex(storedText);
  if (stored === null && pageIndex !== null && pageText !== null) return [CALLS_INDEX_KEY, pageText];
  const storedRows = stored ?? indexOfRecords(await records.withPrefix(CALL_KEY_PREFIX));
  return [CALLS_INDEX_KEY, JSON.stringify(mergedIndex(storedRows, pageIndex ?? indexOfRecords(recordEntries)))];
}

async function documentsChange(pageText: string, records: RecordStore): Promise<RecordChange> {
  const storedText = await records.get(KNOWLEDGE_KEY);
  const stored = parseArray(storedText);
  const moved = parseArray(pageText);
  if (stored === null || moved === null) return [KNOWLEDGE_KEY, stored === null ? pageText : storedText];
  const ids = new Set(stored.map((doc) => doc.id));
  return [KNOWLEDGE_KEY, JSON.stringify([...stored, ...moved.filter((doc) => !ids.has(doc.id))])];
}

/** Returns how many keys were moved; throws (leaving page storage untouched) when any step failed. */
export async function moveFromPageStorage(storage: Storage, records: RecordStore): Promise<number> {
  const keys = pageKeys(storage);
  if (keys.length === 0) return 0;

  const recordEntries = keys
    .filter((key) => key.startsWith(CALL_KEY_PREFIX))
    .map((key): [string, string] => [key, storage.getItem(key) ?? '']);
  const changes: RecordChange[] = [];
  for (const [key, text] of recordEntries) {
    if ((await records.get(key)) === null) changes.push([key, text]);
  }
  // Even an index of no readable rows is written, so the moved records are listed by their own rows.
  changes.push(await indexChange(storage, records, recordEntries));
  const documents = storage.getItem(KNOWLEDGE_KEY);
  if (documents !== null) changes.push(await documentsChange(documents, records));

  const movedRows = parseIndex(storage.getItem(CALLS_INDEX_KEY)) ?? indexOfRecords(recordEntries);
  await records.transact([RECORDS, ...HISTORY_STORES], 'readwrite', async (tx) => {
    applyChanges(tx, changes);
    await addRowsBehind(tx, movedRows);
  });
  for (const [key, text] of changes) {
    if ((await records.get(key)) !== text) throw new Error(`The copy of ${key} did not read back as written.`);
  }
  for (const key of keys) storage.removeItem(key);
  return keys.length;
}
