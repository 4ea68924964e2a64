// The rows of the memory search's index as stored, and the checks that tell a row of each kind
// from anything else the store holds (a row of an earlier release, or damaged).

import { listAt, type IndexCounts, type Packed } from './memoryEncoding';

/** A `memoryCalls` row: the call is indexed, at this version. */
export interface CallRow extends IndexCounts {
  version: number;
}

/** A `memorySegments` row: a saved call's postings, not merged into the groups yet. */
export interface Segment extends Packed {
  version: number;
  terms: string[];
}

/**
 * A `memoryCallTerms` row: where the call's entries are, or are being, merged (null: nowhere yet),
 * and the group's part its merge writes (none: the group's one row of each term, as rows were
 * written before a merge wrote parts).
 */
export interface Location {
  version: number;
  group: number | null;
  part?: number;
  terms: string[];
}

/**
 * A `memoryGroups` row, keyed [term, group, part] ([term, group] when written before merges wrote
 * parts): the term's postings in each call one merge took into the group. Once the group is closed
 * its rows of a term are put together into the first of them, which then holds every merge's.
 */
export interface GroupRow extends Packed {
  ids: string[];
  versions: number[];
  /**
   * Per call, varints: the best (term count, chunk length) pairs of its chunks (`peaksOf`), packed
   * as the lists are. Absent in rows written before they were kept; the next merge or cleaning
   * that rewrites such a row adds them.
   */
  peaks?: Packed;
}

/**
 * A `memoryBounds` row, keyed [term, group]: what every row of the term in the group holds, in
 * sum, entries of earlier saves and of deleted calls included until they are cleaned out.
 */
export interface GroupBound {
  /** The chunks the entries name: summed over the groups, the term's document frequency. */
  chunks: number;
  /** Pairs no chunk of the entries beats in both count and length (`peaksOf`), maybe more. */
  peaks: Uint8Array;
}

/**
 * The row of `memoryTotals` naming the groups closed whose bounds are still to write, each with
 * the calls it took in: a merge into the open group writes no bound, a closed group's are written
 * once, from all its rows.
 */
export type ClosedGroups = Array<{ group: number; ids: string[] }>;

/** A `memoryDropped` row, keyed [call id, version]: entries of an earlier save to clean out. */
export interface Dropped {
  group: number;
  terms: string[];
}

/**
 * The row of `memoryTotals` naming the group that merges take new calls into, with the distinct
 * calls merged into it: a call saved again is merged again but stays one member. A row written
 * before `ids` was kept counts its `members` alone.
 */
export interface OpenGroup {
  group: number;
  members: number;
  ids?: string[];
  /** The last part a merge into the group wrote; absent before merges wrote parts. */
  parts?: number;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

function isPacked(value: Record<string, unknown>, count: number): boolean {
  return value.bytes instanceof Uint8Array && value.ends instanceof Uint32Array && value.ends.length === count;
}

export function isCounts(value: unknown): value is IndexCounts {
  return isObject(value) && typeof value.chunkCount === 'number' && typeof value.tokenCount === 'number';
}

export function asCallRow(value: unknown): CallRow | null {
  return isCounts(value) && typeof (value as Partial<CallRow>).version === 'number' ? (value as CallRow) : null;
}

const isStrings = (value: unknown): value is string[] => Array.isArray(value) && value.every((item) => typeof item === 'string');

export function asSegment(value: unknown): Segment | null {
  if (!isObject(value) || typeof value.version !== 'number' || !isStrings(value.terms)) return null;
  return isPacked(value, value.terms.length) ? (value as unknown as Segment) : null;
}

export function asLocation(value: unknown): Location | null {
  if (!isObject(value) || typeof value.version !== 'number' || !isStrings(value.terms)) return null;
  if (value.part !== undefined && typeof value.part !== 'number') return null;
  return value.group === null || typeof value.group === 'number' ? (value as unknown as Location) : null;
}

export function asGroupRow(value: unknown): GroupRow | null {
  if (!isObject(value) || !isStrings(value.ids) || !Array.isArray(value.versions)) return null;
  return value.versions.length === value.ids.length && isPacked(value, value.ids.length) ? (value as unknown as GroupRow) : null;
}

/** Entry i's peaks, or undefined when the row has none or they do not fit it. */
export function peaksAt(row: GroupRow, i: number): Uint8Array | undefined {
  const { peaks } = row;
  if (!isObject(peaks) || !isPacked(peaks, row.ids.length) || peaks.ends[row.ids.length - 1]! > peaks.bytes.length) return undefined;
  return listAt(peaks, i);
}

export function asDropped(value: unknown): Dropped | null {
  return isObject(value) && typeof value.group === 'number' && isStrings(value.terms) ? (value as unknown as Dropped) : null;
}

export function asOpenGroup(value: unknown): OpenGroup | null {
  if (!isObject(value) || typeof value.group !== 'number' || typeof value.members !== 'number') return null;
  if (value.parts !== undefined && typeof value.parts !== 'number') return null;
  return value.ids === undefined || isStrings(value.ids) ? (value as unknown as OpenGroup) : null;
}

export function asClosedGroups(value: unknown): ClosedGroups {
  return Array.isArray(value) ? value.filter((item): item is ClosedGroups[number] => isObject(item) && typeof item.group === 'number' && isStrings(item.ids)) : [];
}

export function asGroupBound(value: unknown): GroupBound | null {
  return isObject(value) && typeof value.chunks === 'number' && value.peaks instanceof Uint8Array ? (value as unknown as GroupBound) : null;
}
