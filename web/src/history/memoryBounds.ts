// A group's rows of the memory search's index and their bound: per term, a merge writes the calls
// it takes in as a part of the group's rows of their own, and every write of a group's rows writes
// its bound row in the same transaction, what all the group's rows of the term hold in sum. A
// search reads the bounds of every group and the postings only of the groups that can still
// reach its best hits; a merge writes its own part and the small bound, whatever the group holds.
//
//   tx.put('memoryGroups', groupRowKey(term, group, part), rowOf(entries));
//   tx.put('memoryBounds', [term, group], widenedBound(bound, entries, []));

import type { IDBPTransaction } from 'idb';
import type { StoreTransaction } from '../lib/recordStore';
import type { CallPostings } from './memoryIndex';
import { listAt, pack, peaksOf, postingCount, unitedPeaks } from './memoryEncoding';
import { asGroupRow, peaksAt, type GroupBound, type GroupRow } from './memoryRows';

/** The key of a part's row of a term; a location without a part names the group's one row. */
export function groupRowKey(term: string, group: number, part: number | undefined): IDBValidKey {
  return part === undefined ? [term, group] : [term, group, part];
}

/** Every row of the term in the group: [term, group] and each [term, group, part] after it. */
export const ofGroupTerm = (term: string, group: number) => IDBKeyRange.bound([term, group], [term, group, []]);

export function rowOf(entries: readonly CallPostings[]): GroupRow {
  return {
    ids: entries.map((entry) => entry.id),
    versions: entries.map((entry) => entry.version),
    ...pack(entries.map((entry) => entry.bytes)),
    peaks: pack(entries.map((entry) => entry.peaks ?? peaksOf(entry.bytes))),
  };
}

export function entriesOf(row: GroupRow | null): CallPostings[] {
  return row ? row.ids.map((id, i) => ({ id, version: row.versions[i]!, bytes: listAt(row, i), peaks: peaksAt(row, i) })) : [];
}

/** The bound of exactly these entries; null when there are none. */
export function boundOf(entries: readonly CallPostings[]): GroupBound | null {
  return entries.length === 0 ? null : widenedBound(null, entries, []);
}

/**
 * A bound with `added` entries in and `removed` ones out. The removed entries' chunks leave the
 * count; their pairs stay in the peaks, which still bound every chunk left.
 */
export function widenedBound(bound: GroupBound | null, added: readonly CallPostings[], removed: readonly CallPostings[]): GroupBound {
  const chunks = (list: readonly CallPostings[]) => list.reduce((sum, entry) => sum + postingCount(entry.bytes), 0);
  const peaks = added.map((entry) => entry.peaks ?? peaksOf(entry.bytes));
  return {
    chunks: (bound?.chunks ?? 0) + chunks(added) - chunks(removed),
    peaks: unitedPeaks(bound ? [bound.peaks, ...peaks] : peaks),
  };
}

/** Writes the bound, or takes the row out when no entry is left. */
export function putBound(tx: StoreTransaction, term: string, group: number, bound: GroupBound | null): void {
  if (bound && bound.chunks > 0) void tx.put('memoryBounds', [term, group], bound);
  else tx.delete('memoryBounds', [term, group]);
}

/**
 * In the upgrade to the layout with bounds: a bound row for each group row an earlier layout wrote
 * (one per term and group, no parts yet), from that row's entries.
 */
export async function boundEarlierGroups(transaction: IDBPTransaction<unknown, string[], 'versionchange'>): Promise<void> {
  const bounds = transaction.objectStore('memoryBounds');
  let cursor = await transaction.objectStore('memoryGroups').openCursor();
  while (cursor) {
    const { key } = cursor;
    const bound = boundOf(entriesOf(asGroupRow(cursor.value)));
    if (bound && Array.isArray(key) && key.length === 2) void bounds.put(bound, key);
    cursor = await cursor.continue();
  }
}
