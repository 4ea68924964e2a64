// Brings the memory search's index in step with the history after start-up: calls saved before the
// index existed (or whose rows were lost) are indexed one per step, rows of calls no longer listed
// are dropped, and the totals are summed again. Each step commits on its own, so a build cut short
// by closing the app goes on from where it stopped at the next start.
//
//   startIndexing(calls).built.then(…);
//   watchIndexing(calls, () => setStatus(indexingStatus(calls.indexProgress)));
//
// Steps are small (one call read, tokenized and written) and the page gets a task between them, so
// the page thread is never held for long and a search or save waits for one step at most. On a
// nearly full disk the steps that write wait for room (`roomForBackground`) outside that queue.

import { HISTORY_STORES, RECORDS, inTurn } from '../lib/recordStore';
import { CALL_KEY_PREFIX } from '../lib/storageKeys';
import { HISTORY_SCOPE, indexAgrees, isListed, listedIds, parseCall, recordedIds, removeOrphanRow, storedStamp, type CallStore } from './callStore';
import { watchersOf } from '../lib/watchers';
import { transcriptParts } from '../meeting/entries';
import { indexCall, nextTask } from './memoryEncoding';
import { INDEX_SCOPE, deleteCallIndex, isIndexed, markDeletedEntries, putTotals, replaceCallIndex, storedTotals, summedTotals } from './memoryIndex';
import { CALLS_PER_MERGE, mergeSoon } from './memoryMerge';

export interface IndexProgress {
  indexed: number;
  total: number;
}

const progressWatchers = watchersOf<CallStore>();
/** Calls `watch` at each change of the progress, and once the build has finished. */
export function watchIndexing(calls: CallStore, watch: () => void): () => void {
  return progressWatchers.watch(calls, watch);
}

/** Sets the build's progress (null once every call is in) and tells its watchers. */
export function report(calls: CallStore, progress: IndexProgress | null): void {
  calls.indexProgress = progress;
  progressWatchers.tell(calls);
}

/** One of the build's writes, queued with the store's changes once there is room for background work. */
async function writeInTurn<T>(calls: CallStore, write: () => Promise<T>): Promise<T> {
  await calls.records.roomForBackground?.();
  return inTurn(calls, write);
}

/** Starts the build unless it runs or has finished; a build that failed starts again. */
export function startIndexing(calls: CallStore): NonNullable<CallStore['indexing']> {
  if (calls.indexing) return calls.indexing;
  let checked: () => void = () => undefined;
  const indexing = {
    checked: new Promise<void>((resolve) => (checked = resolve)),
    built: build(calls, () => checked()).catch((error: unknown) => {
      console.warn('Indexing saved calls for search stopped; it starts again with the next search:', error);
      calls.indexing = null;
    }),
  };
  void indexing.built.finally(checked);
  calls.indexing = indexing;
  return indexing;
}

/**
 * What the stored history lists with a record, what it lists without one (an earlier release's
 * list naming a call whose record is gone) and what the index holds, read together from one
 * snapshot; nothing to read when the counts tell that they are the same calls (`indexAgrees`).
 */
async function listedAndIndexed(calls: CallStore): Promise<{ listed: ReadonlySet<string>; orphans: string[]; indexed: Set<string> }> {
  return calls.records.transact([RECORDS, ...HISTORY_STORES, 'memoryCalls', 'memoryTotals'], 'readonly', async (tx) => {
    if (await indexAgrees(tx)) return { listed: new Set(), orphans: [], indexed: new Set() };
    const [rows, recorded, indexed] = await Promise.all([listedIds(tx), recordedIds(tx), tx.getAllKeys('memoryCalls')]);
    return {
      listed: new Set([...rows].filter((id) => recorded.has(id))),
      orphans: [...rows].filter((id) => !recorded.has(id)),
      indexed: new Set(indexed.filter((key): key is string => typeof key === 'string')),
    };
  });
}

async function build(calls: CallStore, checked: () => void): Promise<void> {
  const { listed, orphans, indexed } = await inTurn(calls, () => listedAndIndexed(calls));
  const missing = new Set([...listed].filter((id) => !indexed.has(id)));
  const progress = () => ({ indexed: listed.size - missing.size, total: listed.size });
  if (missing.size > 0) report(calls, progress());
  checked();

  for (const id of orphans) {
    await calls.records.roomForBackground?.();
    await removeOrphanRow(calls, id);
  }
  for (const id of indexed) {
    if (listed.has(id)) continue;
    // Listed again when another page saved it since the snapshot: its rows are that save's.
    await writeInTurn(calls, () =>
      calls.records.transact(INDEX_SCOPE, 'readwrite', async (tx) => {
        if (await isListed(tx, id)) return;
        await deleteCallIndex(tx, id);
        await markDeletedEntries(tx, id);
      }),
    );
  }
  let sinceMerge = 0;
  for (const id of [...missing]) {
    await indexOne(calls, id);
    missing.delete(id);
    report(calls, progress());
    await nextTask();
    // Merged a few at a time, so a search after the build reads few pending calls.
    if ((sinceMerge += 1) === CALLS_PER_MERGE) {
      sinceMerge = 0;
      await mergeSoon(calls);
    }
  }
  // Every call is in: a search answers from here, also while the merge and the totals below wait for room.
  report(calls, null);
  await mergeSoon(calls);
  // Totals the saves and deletes kept are right; missing ones (a delete on a full store), or ones
  // written before they counted the calls, are summed again. A full store refuses them too; a search then sums the calls' counts itself.
  await writeInTurn(calls, () =>
    calls.records.transact(INDEX_SCOPE, 'readwrite', async (tx) => {
      if ((await storedTotals(tx))?.calls === undefined) putTotals(tx, await summedTotals(tx));
    }),
  ).catch(() => undefined);
}

/**
 * Indexes one listed call from its record. The record is read and tokenized outside the write, and
 * the write checks that the record is still the one read, so a save meanwhile is never undone:
 * the history's stamp, which every save moves on, read with the record, tells it without reading
 * the record again; only after another change meanwhile is the record compared.
 */
async function indexOne(calls: CallStore, id: string): Promise<void> {
  const key = CALL_KEY_PREFIX + id;
  // Waited for before the record is read, so that no call's index is held while the room is low.
  await calls.records.roomForBackground?.();
  const read = await calls.records.transact(HISTORY_SCOPE, 'readonly', async (tx) => {
    const [text, stamp] = await Promise.all([tx.get(RECORDS, key), storedStamp(tx)]);
    return { text: typeof text === 'string' ? text : null, stamp };
  });
  if (read.text === null) return;
  await nextTask();
  const memory = await indexCall(transcriptParts(parseCall(read.text)?.entries ?? []));
  await nextTask();
  await inTurn(calls, () =>
    calls.records.transact(INDEX_SCOPE, 'readwrite', async (tx) => {
      if (!(await isListed(tx, id)) || (await isIndexed(tx, id))) return;
      const unchanged = read.stamp !== null && (await storedStamp(tx)) === read.stamp;
      if (!unchanged && (await tx.get(RECORDS, key)) !== read.text) return;
      await replaceCallIndex(tx, id, memory);
    }),
  );
}
