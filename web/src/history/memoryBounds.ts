// A group's rows of the memory search's index and their bounds: per term, a merge writes the calls
// it takes in as a part of the group's rows of its own, whatever the group holds already. A bound
// row tells what all the group's rows of a term hold in sum; the open group has none (a search
// reads its rows), and once a group is closed its bounds are written from all its rows, which in
// the same transaction become one row per term, then kept exact by every write of its rows. A
// search reads the bounds of every closed group and the postings only of the groups that can still
// reach its best hits, one row per term of each (every row of the term, in a group closed before
// its parts were put together).
//
//   tx.put('memoryGroups', groupRowKey(term, group, part), rowOf(entries));   // into the open group
//   putCompacted(tx, term, group, await termRows(tx, term, group), entries, groupRowKey(term, group, undefined));

import type { IDBPTransaction } from 'idb';
import type { StoreTransaction } from '../lib/recordStore';
import type { CallPostings } from './memoryIndex';
import { listAt, pack, peaksOf, postingCount, unitedPeaks } from './memoryEncoding';
import { asClosedGroups, asGroupRow, asOpenGroup, peaksAt, type GroupBound, type GroupRow } from './memoryRows';

/** The `memoryTotals` rows of the group merges take new calls into, and of the closed groups still to bound. */
export const OPEN_GROUP_KEY = 'openGroup';
export const CLOSED_GROUPS_KEY = 'closedUnbounded';

/** The groups whose bounds do not tell what their rows hold: the open group and the closed ones still to bound. */
export async function unboundedGroups(tx: StoreTransaction): Promise<Set<number>> {
  const [open, closed] = await Promise.all([tx.get('memoryTotals', OPEN_GROUP_KEY), tx.get('memoryTotals', CLOSED_GROUPS_KEY)]);
  const groups = new Set(asClosedGroups(closed).map((item) => item.group));
  const openGroup = asOpenGroup(open);
  if (openGroup) groups.add(openGroup.group);
  return groups;
}

/** The key of a part's row of a term; a location without a part names the group's one row. */
export function groupRowKey(term: string, group: number, part: number | undefined): IDBValidKey {
  return part === undefined ? [term, group] : [term, group, part];
}

/** Every row of the term in the group: [term, group] and each [term, group, part] after it. */
export const ofGroupTerm = (term: string, group: number) => IDBKeyRange.bound([term, group], [term, group, []]);

/** A term's rows in a group as read, in key order; null for a row that cannot be read. */
export interface TermRows {
  keys: IDBValidKey[];
  rows: Array<GroupRow | null>;
}

export async function termRows(tx: StoreTransaction, term: string, group: number): Promise<TermRows> {
  const [keys, values] = await Promise.all([tx.getAllKeys('memoryGroups', ofGroupTerm(term, group)), tx.getAll('memoryGroups', ofGroupTerm(term, group))]);
  return { keys, rows: values.map(asGroupRow) };
}

/** Every entry the readable rows hold. */
export function entriesOfRows({ rows }: TermRows): CallPostings[] {
  return rows.flatMap(entriesOf);
}

/**
 * Writes `entries` as a closed group's one row of the term, in place of its readable rows `read`,
 * and bounds exactly them: a search that opens the group then reads one row per term. The row
 * takes the key of the first readable row (the [term, group] row where one was written before
 * merges wrote parts), or `fallback` when none was; a row that cannot be read is kept as it is.
 * Only for a closed group: merges into the open group write their parts without reading them.
 */
export function putCompacted(tx: StoreTransaction, term: string, group: number, read: TermRows, entries: readonly CallPostings[], fallback: IDBValidKey): void {
  const readable = read.keys.filter((_, i) => read.rows[i] !== null);
  const key = readable[0] ?? fallback;
  for (const other of readable.slice(1)) tx.delete('memoryGroups', other);
  if (entries.length > 0) void tx.put('memoryGroups', key, rowOf(entries));
  else if (readable.length > 0) tx.delete('memoryGroups', key);
  putBound(tx, term, group, boundOf(entries));
}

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
  if (entries.length === 0) return null;
  return {
    chunks: entries.reduce((sum, entry) => sum + postingCount(entry.bytes), 0),
    peaks: unitedPeaks(entries.map((entry) => entry.peaks ?? peaksOf(entry.bytes))),
  };
}

/** Writes the bound, or takes the row out when no entry is left. */
export function putBound(tx: StoreTransaction, term: string, group: number, bound: GroupBound | null): void {
  if (bound && bound.chunks > 0) void tx.put('memoryBounds', [term, group], bound);
  else tx.delete('memoryBounds', [term, group]);
}

/** Group rows the upgrade reads at once: far fewer trips to the store than a cursor's, and little held. */
const ROWS_PER_READ = 200;

/**
 * In the upgrade to the layout with bounds: a bound row for each group row an earlier layout wrote
 * (one per term and group, no parts yet), from that row's entries. The group merges were taking
 * calls into is closed too: bounded here, it is never merged into again.
 */
export async function boundEarlierGroups(transaction: IDBPTransaction<unknown, string[], 'versionchange'>): Promise<void> {
  void transaction.objectStore('memoryTotals').delete(OPEN_GROUP_KEY);
  const groups = transaction.objectStore('memoryGroups');
  const bounds = transaction.objectStore('memoryBounds');
  let after: IDBValidKey | null = null;
  for (;;) {
    const range: IDBKeyRange | undefined = after === null ? undefined : IDBKeyRange.lowerBound(after, true);
    const [keys, rows]: [IDBValidKey[], unknown[]] = await Promise.all([groups.getAllKeys(range, ROWS_PER_READ), groups.getAll(range, ROWS_PER_READ)]);
    keys.forEach((key, i) => {
      const bound = boundOf(entriesOf(asGroupRow(rows[i])));
      if (bound && Array.isArray(key) && key.length === 2) void bounds.put(bound, key);
    });
    if (keys.length < ROWS_PER_READ) return;
    after = keys[keys.length - 1]!;
  }
}
