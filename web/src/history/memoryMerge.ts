// Keeps the memory search's index compact in the background: merges the calls' pending segments
// into the group rows a few calls at a time, takes the entries of earlier saves and of deleted
// calls out of them, and puts in one row the terms a search found in several rows of a closed
// group. Each step is a transaction of its own over a slice of the terms, queued with the store's
// other changes, so a save or a search waits for one step at most and the page gets a task between
// steps. A pass cut short (the app closed) goes on at the next save or start.
//
//   await saveSession(calls, call);   // schedules a pass (which does not look for deleted calls)
//   await mergeSoon(calls);           // settles once nothing is left to merge or clean

import { coalescedRun } from '../lib/coalescedRun';
import { MEMORY_STORES, inTurn, type RecordStore, type StoreTransaction } from '../lib/recordStore';
import { nextTask } from './memoryEncoding';
import { beginMerge, boundTerms, cleanTerms, closedGroup, compactTerms, endBounding, endCleaning, endMerge, mergeTerms, pendingIds, staleEntries, type MergePlan } from './memoryMergeSteps';

/** Calls one merge takes in: each of its part's rows is then written once for all of them. */
export const CALLS_PER_MERGE = 8;
/** Group rows one step reads and writes. */
const TERMS_PER_STEP = 100;

interface Pass {
  /** Starts a pass, or asks the running one to look again before it ends. */
  request: () => Promise<void>;
  /** Set when the pass is to look for deleted calls' entries too. */
  deleted: boolean;
  /** Terms to put in one row, by closed group. */
  scattered: Map<number, Set<string>>;
}

/**
 * What a pass looks for. Entries of deleted calls are found by comparing every call's location
 * with the indexed calls, which grows with the history, so the pass after a save (which deletes
 * nothing) skips it; a delete's own pass, or the next start's, cleans what a delete left.
 */
export interface PassScope {
  deleted: boolean;
  /**
   * Terms a search read from more than one row of a closed group, by group (one bounded before
   * bounding put each term's rows in one), for the pass to put in one row each.
   */
  scattered?: ReadonlyMap<number, readonly string[]>;
}

/** Whose index a pass tidies: a store with its queue of changes (a call store). */
export interface MergeOwner {
  readonly records: RecordStore;
  queue: Promise<unknown>;
}

const passes = new WeakMap<MergeOwner, Pass>();

/** Starts a pass unless one runs, which then looks again before it ends; settles when it has. */
export function mergeSoon(calls: MergeOwner, scope: PassScope = { deleted: true }): Promise<void> {
  let pass = passes.get(calls);
  if (!pass) passes.set(calls, (pass = newPass(calls)));
  pass.deleted ||= scope.deleted;
  for (const [group, terms] of scope.scattered ?? []) {
    const known = pass.scattered.get(group) ?? new Set<string>();
    for (const term of terms) known.add(term);
    pass.scattered.set(group, known);
  }
  return pass.request();
}

function newPass(calls: MergeOwner): Pass {
  const pass: Pass = {
    deleted: false,
    scattered: new Map(),
    request: coalescedRun(
      async () => {
        const { deleted, scattered } = pass;
        pass.deleted = false;
        pass.scattered = new Map();
        await mergePending(calls);
        await boundClosed(calls);
        await cleanStale(calls, deleted);
        await compactScattered(calls, scattered);
      },
      (error) => {
        // What the stopped pass was asked goes with it; the next start's pass looks for deleted
        // calls, and the next search that reads a group's scattered rows names them again.
        pass.deleted = false;
        pass.scattered = new Map();
        console.warn('Tidying the search index stopped; it goes on after the next save or start:', error);
      },
    ),
  };
  return pass;
}

/** A step of the pass; one that writes first waits, outside the queue, for room (see `roomForBackground`). */
async function step<T>(calls: MergeOwner, body: (tx: StoreTransaction) => Promise<T>, mode: IDBTransactionMode = 'readwrite'): Promise<T> {
  await nextTask();
  if (mode === 'readwrite') await calls.records.roomForBackground?.();
  return inTurn(calls, () => calls.records.transact(MEMORY_STORES, mode, body));
}

async function mergePending(calls: MergeOwner): Promise<void> {
  for (;;) {
    const ids = await step(calls, pendingIds, 'readonly');
    if (ids.length === 0) return;
    const plan = await step(calls, (tx) => beginMerge(tx, ids.slice(0, CALLS_PER_MERGE)));
    if (plan) await mergePlan(calls, plan);
  }
}

async function mergePlan(calls: MergeOwner, plan: MergePlan): Promise<void> {
  let current = plan.calls;
  for (let first = 0; first < plan.terms.length && current.length > 0; first += TERMS_PER_STEP) {
    const terms = plan.terms.slice(first, first + TERMS_PER_STEP);
    current = await step(calls, (tx) => mergeTerms(tx, { ...plan, calls: current }, terms));
  }
  await step(calls, (tx) => endMerge(tx, { ...plan, calls: current }));
}

/** Writes the bounds of the groups closed meanwhile, one group at a time: once per group of calls. */
async function boundClosed(calls: MergeOwner): Promise<void> {
  for (let closed = await step(calls, closedGroup, 'readonly'); closed; closed = await step(calls, closedGroup, 'readonly')) {
    const group = closed;
    for (let first = 0; first < group.terms.length; first += TERMS_PER_STEP) {
      const terms = group.terms.slice(first, first + TERMS_PER_STEP);
      await step(calls, (tx) => boundTerms(tx, group, terms));
    }
    await step(calls, (tx) => endBounding(tx, group));
  }
}

async function cleanStale(calls: MergeOwner, deleted: boolean): Promise<void> {
  for (const stale of await step(calls, (tx) => staleEntries(tx, deleted))) {
    for (let first = 0; first < stale.terms.length; first += TERMS_PER_STEP) {
      const terms = stale.terms.slice(first, first + TERMS_PER_STEP);
      await step(calls, (tx) => cleanTerms(tx, stale, terms));
    }
    await step(calls, (tx) => endCleaning(tx, stale));
  }
}

async function compactScattered(calls: MergeOwner, scattered: ReadonlyMap<number, ReadonlySet<string>>): Promise<void> {
  for (const [group, found] of scattered) {
    const terms = [...found];
    for (let first = 0; first < terms.length; first += TERMS_PER_STEP) {
      const slice = terms.slice(first, first + TERMS_PER_STEP);
      await step(calls, (tx) => compactTerms(tx, group, slice));
    }
  }
}
