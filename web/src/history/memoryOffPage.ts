// Where the memory search's index work runs: in a module worker with its own connection to the
// record store (memoryWork), so that neither the first build nor a merge holds the page thread.
// Where no worker can be made (no Worker, or one that fails to start or fails later) the same
// functions run in the page, and what was asked of the worker is asked there again.
//
//   indexOffPage(calls);                                      // once, after openCallStore
//   const answer = await searchMemory(calls, 'pricing', 6);   // the same MemoryAnswer either way
//   startIndexing(calls).checked.then(…);                     // progress as watchIndexing reports it
//
// The page keeps the history's copy, its saves and deletes; the worker's build reports its
// progress here, and once it is done the page reads the history again (the build may have taken
// out rows whose record is gone) before its watchers hear of it.

import { refreshSessions, type CallStore } from './callStore';
import { report, startIndexing as indexInPage } from './memoryBuild';
import { mergeSoon, type PassScope } from './memoryMerge';
import { MEMORY_RESULT_COUNT, searchMemory as searchInPage, type MemoryAnswer } from './memorySearch';
import type { BuildEnd, FromMemoryWorker, MemoryRequest, ToMemoryWorker } from './memoryWork';

/** The page's end of a worker: what `new Worker` gives, or a stand-in in a test. */
export interface WorkerLike {
  postMessage(message: ToMemoryWorker): void;
  onmessage: ((event: MessageEvent<FromMemoryWorker>) => void) | null;
  onerror: ((event: Event) => void) | null;
  terminate(): void;
}

export type StartWorker = () => WorkerLike;

/** Vite bundles the worker's module beside the pages. */
export const startMemoryWorker: StartWorker = () =>
  new Worker(new URL('./memoryWorker.ts', import.meta.url), { type: 'module', name: 'memory-index' }) as unknown as WorkerLike;

/** How long a worker may take to load before the page does its work itself. */
const READY_LIMIT_MS = 20_000;

/** The index work of a call store in its worker, each asked with what the page runs in its place. */
export interface IndexWork {
  search(query: string, count: number): Promise<MemoryAnswer>;
  /** Settles when the build has ended; `checked` once it knows what it has to index. */
  build(checked: () => void): Promise<BuildEnd>;
  merge(scope: PassScope): Promise<void>;
}

interface Asked {
  inPage: () => Promise<unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  checked?: () => void;
}

/** A request as asked, before it is given its id. */
type Unnumbered<T> = T extends unknown ? Omit<T, 'id'> : never;
type Request = Unnumbered<MemoryRequest>;

/**
 * Moves the index work of `calls` into a worker from `start`; where none can be made it stays in
 * the page. A worker that has not loaded within `readyLimitMs`, or that fails, is let go.
 */
export function indexOffPage(calls: CallStore, start: StartWorker = startMemoryWorker, readyLimitMs = READY_LIMIT_MS): void {
  if (calls.offPage || (start === startMemoryWorker && typeof Worker === 'undefined')) return;
  let worker: WorkerLike;
  try {
    worker = start();
  } catch (error) {
    console.warn('The search index is kept on the page thread: its worker could not be made:', error);
    return;
  }
  const asked = new Map<number, Asked>();
  let yielded = false;
  void calls.records.yielded.then(() => (yielded = true));
  let lastId = 0;
  // Handled one after the other: a build's end waits for the history read again after its progress.
  let handled = Promise.resolve();

  const fallBack = (why: string) => {
    if (calls.offPage !== work) return;
    calls.offPage = null;
    clearTimeout(limit);
    worker.terminate();
    console.warn(`The search index is kept on the page thread: its worker ${why}.`);
    for (const request of asked.values()) request.inPage().then(request.resolve, request.reject);
    asked.clear();
  };
  const limit = setTimeout(() => fallBack(`did not start within ${readyLimitMs / 1000} s`), readyLimitMs);
  const answered = (id: number, settle: (request: Asked) => void) => {
    const request = asked.get(id);
    if (!request) return;
    asked.delete(id);
    settle(request);
  };
  const handle = async (message: FromMemoryWorker) => {
    switch (message.type) {
      case 'ready':
        clearTimeout(limit);
        return;
      case 'progress':
        if (message.progress === null) {
          await refreshSessions(calls).catch((error: unknown) => {
            // A page that yielded to a newer version says so already.
            if (!yielded) console.warn('The history could not be read again after indexing:', error);
          });
        }
        report(calls, message.progress);
        return;
      case 'checked':
        asked.get(message.id)?.checked?.();
        return;
      case 'roomWanted': {
        // Not awaited here: the worker's other answers go on arriving while its write waits for room.
        const given = () => worker.postMessage({ type: 'roomGiven', id: message.id });
        void Promise.resolve(calls.records.roomForBackground?.()).then(given, given);
        return;
      }
      case 'answer':
        return answered(message.id, (request) => request.resolve(message.value));
      case 'failed':
        return answered(message.id, (request) => request.reject(new Error(message.message)));
    }
  };
  worker.onmessage = ({ data }) => {
    handled = handled.then(() => (calls.offPage === work ? handle(data) : undefined));
  };
  worker.onerror = (event) => {
    event.preventDefault();
    fallBack('failed');
  };

  const ask = <T>(request: Request, inPage: () => Promise<T>, checked?: () => void): Promise<T> => {
    if (calls.offPage !== work) return inPage();
    return new Promise<T>((resolve, reject) => {
      lastId += 1;
      asked.set(lastId, { inPage, resolve: resolve as (value: unknown) => void, reject, checked });
      worker.postMessage({ ...request, id: lastId } as MemoryRequest);
    });
  };
  const work: IndexWork = {
    search: (query, count) => ask({ type: 'search', query, count }, () => searchInPage(calls, query, count)),
    build: (checked) =>
      ask({ type: 'build' }, () => {
        // The worker's build, which held the place, is gone with it.
        calls.indexing = null;
        const indexing = indexInPage(calls);
        void indexing.checked.then(checked);
        return indexing.built.then((): BuildEnd => ({ stopped: calls.indexing !== indexing }));
      }, checked),
    merge: (scope) => ask({ type: 'merge', deleted: scope.deleted }, () => mergeSoon(calls, scope)),
  };
  worker.postMessage({ type: 'open', database: calls.records.name, gated: calls.records.roomForBackground !== undefined });
  calls.offPage = work;
}

/**
 * Searches the saved calls as memorySearch's `searchMemory` does, in the worker when the page has
 * one. This page's saves and deletes in flight land first, as they do before a search in the page.
 */
export async function searchMemory(calls: CallStore, query: string, count = MEMORY_RESULT_COUNT): Promise<MemoryAnswer> {
  if (!calls.offPage) return searchInPage(calls, query, count);
  await calls.queue;
  return calls.offPage ? calls.offPage.search(query, count) : searchInPage(calls, query, count);
}

/** Starts the build as memoryBuild's `startIndexing` does, in the worker when the page has one. */
export function startIndexing(calls: CallStore): NonNullable<CallStore['indexing']> {
  const work = calls.offPage;
  if (!work) return indexInPage(calls);
  if (calls.indexing) return calls.indexing;
  let checked: () => void = () => undefined;
  const indexing = {
    checked: new Promise<void>((resolve) => (checked = resolve)),
    built: work.build(() => checked()).then(
      ({ stopped }) => {
        // Stopped, it starts again with the next request, as in the page.
        if (stopped && calls.indexing === indexing) calls.indexing = null;
      },
      (error: unknown) => {
        console.warn('Indexing saved calls for search stopped; it starts again with the next search:', error);
        if (calls.indexing === indexing) calls.indexing = null;
      },
    ),
  };
  void indexing.built.finally(checked);
  calls.indexing = indexing;
  return indexing;
}
