// The steps of merging and cleaning the memory search's index, a transaction each (memoryMerge
// runs them): a merge takes a few calls' pending segments into the group rows, a closed group's
// bounds are written, a cleaning takes an earlier save's or a deleted call's entries out.

import type { StoreTransaction } from '../lib/recordStore';
import { listAt } from './memoryEncoding';
import { asClosedGroups, asDropped, asGroupRow, asLocation, asOpenGroup, asSegment, type Segment } from './memoryRows';
import { deleteCallIndex, indexedVersion, isIndexed, markDeletedEntries, type CallPostings } from './memoryIndex';
import { CLOSED_GROUPS_KEY, OPEN_GROUP_KEY, boundOf, entriesOf, entriesOfRows, groupRowKey, putBound, putCompacted, rowOf, termRows } from './memoryBounds';

/** Calls per group: a search reads a term's bound of every closed group, and the open group's rows of the term. */
const CALLS_PER_GROUP = 64;

/** A pending call one merge takes in, with its postings as read when the merge began. */
interface MergingCall {
  id: string;
  version: number;
  segment: Segment;
  /** Each term's list in the segment. */
  positions: Map<string, number>;
}

/** Calls whose pending segments one merge takes in, the group's part it writes, and the terms. */
export interface MergePlan {
  group: number;
  part: number | undefined;
  /** Set when the merge goes on where one was cut short: its part may hold entries already. */
  resumed: boolean;
  calls: MergingCall[];
  terms: string[];
}

/** The ids of the calls with a pending segment. */
export async function pendingIds(tx: StoreTransaction): Promise<string[]> {
  return (await tx.getAllKeys('memorySegments')).filter((key): key is string => typeof key === 'string');
}

/**
 * Chooses the group the pending calls `ids` go into and records it as their location, so a save
 * or delete of one of them while the merge runs knows which group's entries to clean.
 */
export async function beginMerge(tx: StoreTransaction, ids: readonly string[]): Promise<MergePlan | null> {
  const [open, closed, segments, locations] = await Promise.all([
    tx.get('memoryTotals', OPEN_GROUP_KEY),
    tx.get('memoryTotals', CLOSED_GROUPS_KEY),
    Promise.all(ids.map((id) => tx.get('memorySegments', id))),
    Promise.all(ids.map((id) => tx.get('memoryCallTerms', id))),
  ]);
  const readable: Array<{ id: string; segment: Segment; begun: { group: number; part: number | undefined } | null }> = [];
  for (const [i, id] of ids.entries()) {
    // Gone: merged meanwhile by another page of the origin, or the call was deleted.
    if (segments[i] === undefined) continue;
    const segment = asSegment(segments[i]);
    // Postings that cannot be read are lost: the call leaves the index, and the next start indexes it again.
    if (!segment) {
      await deleteCallIndex(tx, id);
      await markDeletedEntries(tx, id);
      continue;
    }
    const location = asLocation(locations[i]);
    // A merge cut short (the app closed), or begun by another page, goes on into the part it had begun.
    const begun = location?.version === segment.version && location.group !== null ? { group: location.group, part: location.part } : null;
    readable.push({ id, segment, begun });
  }
  const resumed = readable.find((call) => call.begun !== null)?.begun ?? null;
  // Calls begun elsewhere, or not begun, wait for a merge of their own: a part goes on with the
  // calls it was begun with alone, so the merge that began it (on another page, maybe still under
  // way) writes each of its rows whole, without reading them first.
  const found = readable.filter((call) => (resumed === null ? true : call.begun?.group === resumed.group && call.begun.part === resumed.part));
  if (found.length === 0) return null;
  const current = asOpenGroup(open);
  const members = new Set(current?.ids);
  const joining = found.filter((call) => !members.has(call.id)).map((call) => call.id);
  const fits = current !== null && current.members + joining.length <= CALLS_PER_GROUP;
  const group = resumed?.group ?? (fits ? current.group : Math.max(Date.now(), (current?.group ?? 0) + 1));
  // Parts are numbered within their group by the open group's row, which every merge's start rewrites.
  const part = resumed ? resumed.part : fits ? (current.parts ?? 0) + 1 : 1;
  if (resumed === null && !fits && current !== null) {
    tx.put('memoryTotals', CLOSED_GROUPS_KEY, [...asClosedGroups(closed), { group: current.group, ids: current.ids ?? [] }]);
  }
  if (resumed === null) {
    const ids = fits ? [...(current.ids ?? []), ...joining] : found.map((call) => call.id);
    tx.put('memoryTotals', OPEN_GROUP_KEY, { group, members: fits ? current.members + joining.length : ids.length, ids, parts: part });
  }
  for (const { id, segment } of found) tx.put('memoryCallTerms', id, { version: segment.version, group, part, terms: segment.terms });
  const calls = found.map(({ id, segment }) => ({ id, version: segment.version, segment, positions: new Map(segment.terms.map((term, at) => [term, at])) }));
  const terms = [...new Set(found.flatMap((call) => call.segment.terms))];
  return { group, part, resumed: resumed !== null, calls, terms };
}

/**
 * Writes the plan's entries of `terms` into its part of the group's rows, for the calls still at the
 * planned version: the rows of other parts are neither read nor written, and into the open group no
 * bound either, so a merge costs the same however full its group is. Into a closed group (a merge
 * cut short going on after its group closed, or one under way in another page when this page closed
 * its group) every row of the term is read and the entries go into the group's one row of the term
 * with its bound: the group may have been compacted meanwhile, and the part's entries with it. An
 * entry of the same call and version already written (by a merge cut short) is replaced; one of an
 * earlier save is the cleaning's. Returns the calls still at their version.
 */
export async function mergeTerms(tx: StoreTransaction, plan: MergePlan, terms: readonly string[]): Promise<MergingCall[]> {
  const [versions, open] = await Promise.all([Promise.all(plan.calls.map(({ id }) => indexedVersion(tx, id))), tx.get('memoryTotals', OPEN_GROUP_KEY)]);
  const closed = asOpenGroup(open)?.group !== plan.group;
  const [parts, stored] = await Promise.all([
    // A new part has no rows yet: each term's is written once, by the step that holds the term.
    plan.resumed && !closed ? Promise.all(terms.map((term) => tx.get('memoryGroups', groupRowKey(term, plan.group, plan.part)))) : terms.map(() => undefined),
    closed ? Promise.all(terms.map((term) => termRows(tx, term, plan.group))) : terms.map(() => null),
  ]);
  // A call saved again or deleted since the merge began is left out; its entries written so far are
  // an earlier save's, which that save or delete left for cleaning.
  const current = plan.calls.filter((call, i) => versions[i] === call.version);
  const merging = new Map(current.map((call) => [call.id, call.version]));
  terms.forEach((term, t) => {
    const added: CallPostings[] = [];
    for (const { id, version, segment, positions } of current) {
      const at = positions.get(term);
      if (at !== undefined) added.push({ id, version, bytes: listAt(segment, at) });
    }
    const key = groupRowKey(term, plan.group, plan.part);
    const read = stored[t];
    if (read) {
      const kept = entriesOfRows(read).filter((entry) => merging.get(entry.id) !== entry.version);
      putCompacted(tx, term, plan.group, read, [...kept, ...added], key);
      return;
    }
    const kept = entriesOf(asGroupRow(parts[t])).filter((entry) => !merging.has(entry.id));
    if (kept.length + added.length === 0) tx.delete('memoryGroups', key);
    else tx.put('memoryGroups', key, rowOf([...kept, ...added]));
  });
  return current;
}

/** Ends the merge: the segments of the calls still at their version are merged and go. */
export async function endMerge(tx: StoreTransaction, plan: MergePlan): Promise<void> {
  const versions = await Promise.all(plan.calls.map(({ id }) => tx.get('memorySegments', id)));
  plan.calls.forEach(({ id, version }, i) => {
    if (asSegment(versions[i])?.version === version) tx.delete('memorySegments', id);
  });
}

/** A closed group whose bounds are still to write, and the terms its calls hold. */
export interface ClosedGroup {
  group: number;
  terms: string[];
}

/** The first closed group still to bound, with the terms of the calls located in it; null when none is left. */
export async function closedGroup(tx: StoreTransaction): Promise<ClosedGroup | null> {
  const [first] = asClosedGroups(await tx.get('memoryTotals', CLOSED_GROUPS_KEY));
  if (!first) return null;
  const locations = await Promise.all(first.ids.map(async (id) => asLocation(await tx.get('memoryCallTerms', id))));
  // Entries of earlier saves or deleted calls in it have dropped rows or locations: their cleaning bounds their terms.
  const terms = new Set(locations.flatMap((location) => (location?.group === first.group ? location.terms : [])));
  return { group: first.group, terms: [...terms] };
}

/** Writes the group's bounds of `terms` from all its rows, which become one row per term. */
export async function boundTerms(tx: StoreTransaction, closed: ClosedGroup, terms: readonly string[]): Promise<void> {
  const rows = await Promise.all(terms.map((term) => termRows(tx, term, closed.group)));
  terms.forEach((term, t) => {
    const read = rows[t]!;
    // A term in one row already (taken in by one merge, or put together by a bounding cut short) is only bounded.
    if (read.keys.length <= 1) putBound(tx, term, closed.group, boundOf(entriesOfRows(read)));
    else putCompacted(tx, term, closed.group, read, entriesOfRows(read), groupRowKey(term, closed.group, undefined));
  });
}

/**
 * Puts each of `terms` that the group holds in more than one row in one row, with its exact bound,
 * unless the group is the open one: for groups closed before the pass that bounds a group did so.
 */
export async function compactTerms(tx: StoreTransaction, group: number, terms: readonly string[]): Promise<void> {
  const [open, found] = await Promise.all([tx.get('memoryTotals', OPEN_GROUP_KEY), Promise.all(terms.map((term) => termRows(tx, term, group)))]);
  if (asOpenGroup(open)?.group === group) return;
  terms.forEach((term, t) => {
    const read = found[t]!;
    if (read.rows.filter((row) => row !== null).length > 1) putCompacted(tx, term, group, read, entriesOfRows(read), groupRowKey(term, group, undefined));
  });
}

/** Takes the group out of those still to bound, once its bounds are written. */
export async function endBounding(tx: StoreTransaction, closed: ClosedGroup): Promise<void> {
  const rows = asClosedGroups(await tx.get('memoryTotals', CLOSED_GROUPS_KEY)).filter((item) => item.group !== closed.group);
  if (rows.length === 0) tx.delete('memoryTotals', CLOSED_GROUPS_KEY);
  else tx.put('memoryTotals', CLOSED_GROUPS_KEY, rows);
}

/** Entries of a call's earlier save, or of a deleted call, still in a group's rows. */
export interface Stale {
  id: string;
  version: number;
  group: number;
  terms: string[];
  /** Where it is recorded: a dropped row, or the location of a call no longer indexed. */
  kind: 'dropped' | 'deleted';
}

/**
 * The stale entry sets of earlier saves, and with `deleted` those of deleted calls too. Locations
 * are read only for calls no longer indexed: the keys tell which (a read that grows with the
 * history), and the rows of every call would be the whole vocabulary.
 */
export async function staleEntries(tx: StoreTransaction, deleted = true): Promise<Stale[]> {
  // Every indexed call has a location: as many locations as indexed calls leave none of a deleted one.
  const [located, indexed] = deleted ? await Promise.all([tx.count('memoryCallTerms'), tx.count('memoryCalls')]) : [0, 0];
  const looking = located !== indexed;
  const [droppedKeys, droppedRows, locationIds, indexedIds] = await Promise.all([
    tx.getAllKeys('memoryDropped'),
    tx.getAll('memoryDropped'),
    looking ? tx.getAllKeys('memoryCallTerms') : Promise.resolve<IDBValidKey[]>([]),
    looking ? tx.getAllKeys('memoryCalls') : Promise.resolve<IDBValidKey[]>([]),
  ]);
  const indexedSet = new Set(indexedIds);
  const stale: Stale[] = [];
  droppedKeys.forEach((key, i) => {
    const row = asDropped(droppedRows[i]);
    if (row && Array.isArray(key) && typeof key[0] === 'string' && typeof key[1] === 'number') stale.push({ id: key[0], version: key[1], ...row, kind: 'dropped' });
  });
  const gone = locationIds.filter((id): id is string => typeof id === 'string' && !indexedSet.has(id));
  const locations = await Promise.all(gone.map((id) => tx.get('memoryCallTerms', id)));
  gone.forEach((id, i) => {
    const location = asLocation(locations[i]);
    if (location?.group == null) tx.delete('memoryCallTerms', id);
    else stale.push({ id, version: location.version, group: location.group, terms: location.terms, kind: 'deleted' });
  });
  return stale;
}

/**
 * Takes the stale entries out of the group's rows of `terms`, and bounds what is left exactly; in a
 * closed group what is left becomes the term's one row.
 */
export async function cleanTerms(tx: StoreTransaction, stale: Stale, terms: readonly string[]): Promise<void> {
  const [open, found] = await Promise.all([tx.get('memoryTotals', OPEN_GROUP_KEY), Promise.all(terms.map((term) => termRows(tx, term, stale.group)))]);
  const closed = asOpenGroup(open)?.group !== stale.group;
  terms.forEach((term, t) => {
    const read = found[t]!;
    const isStale = (entry: CallPostings) => entry.id === stale.id && entry.version === stale.version;
    const all = entriesOfRows(read);
    const left = all.filter((entry) => !isStale(entry));
    if (left.length === all.length) return;
    if (closed) {
      putCompacted(tx, term, stale.group, read, left, groupRowKey(term, stale.group, undefined));
      return;
    }
    read.rows.forEach((row, i) => {
      if (!row) return;
      const kept = entriesOf(row).filter((entry) => !isStale(entry));
      if (kept.length === row.ids.length) return;
      if (kept.length === 0) tx.delete('memoryGroups', read.keys[i]!);
      else tx.put('memoryGroups', read.keys[i]!, rowOf(kept));
    });
    putBound(tx, term, stale.group, boundOf(left));
  });
}

/** Forgets a stale entry set once its entries are out, unless it changed meanwhile. */
export async function endCleaning(tx: StoreTransaction, stale: Stale): Promise<void> {
  if (stale.kind === 'dropped') {
    tx.delete('memoryDropped', [stale.id, stale.version]);
    return;
  }
  const [location, indexed] = await Promise.all([tx.get('memoryCallTerms', stale.id), isIndexed(tx, stale.id)]);
  if (!indexed && asLocation(location)?.version === stale.version) tx.delete('memoryCallTerms', stale.id);
}
