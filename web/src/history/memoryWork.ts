// The memory search's index work as messages, for a worker that runs it off the page thread: the
// first build with its progress, the background merges and cleaning, and the search's reading and
// decoding. The worker keeps its own connection to the record store and runs the very functions
// the page would run (memoryBuild, memoryMerge, memorySearch) on a call store of its own.
//
//   page → worker   { type: 'open', database, gated }           once, first
//                   { type: 'build', id } / { type: 'merge', id, deleted } / { type: 'search', id, query, count }
//   worker → page   { type: 'ready' }                            the worker's module has loaded
//                   { type: 'progress', progress }               each change of the build's progress
//                   { type: 'checked', id }                      the build knows what it has to index
//                   { type: 'answer', id, value } / { type: 'failed', id, message }
//                   { type: 'roomWanted', id }                   before a background write, when gated
//   page → worker   { type: 'roomGiven', id }                    the page's room check let it through
//
// Saves and deletes stay in the page, which writes record, row and segment in one transaction of
// its own and then asks for a merge. Only the page can read the data disk's room (the shell's
// bridge is the page's), so a gated worker asks the page before each background write, and waits
// as long as the page's own background work would.

import { openRecordStore } from '../lib/recordStore';
import { callStoreOf, type CallStore } from './callStore';
import { startIndexing, watchIndexing, type IndexProgress } from './memoryBuild';
import { mergeSoon } from './memoryMerge';
import { searchMemory, type MemoryAnswer } from './memorySearch';

export type MemoryRequest =
  | { type: 'build'; id: number }
  | { type: 'merge'; id: number; deleted: boolean }
  | { type: 'search'; id: number; query: string; count: number };

export type ToMemoryWorker = { type: 'open'; database: string; gated: boolean } | { type: 'roomGiven'; id: number } | MemoryRequest;

/** What a build answers: whether it stopped before every call was in (it starts again when asked). */
export interface BuildEnd {
  stopped: boolean;
}

export type FromMemoryWorker =
  | { type: 'ready' }
  | { type: 'progress'; progress: IndexProgress | null }
  | { type: 'checked'; id: number }
  | { type: 'answer'; id: number; value: MemoryAnswer | BuildEnd | null }
  | { type: 'failed'; id: number; message: string }
  | { type: 'roomWanted'; id: number };

/** The worker's end of the messages: its global scope, or one end of a channel in a test. */
export interface MemoryPort {
  postMessage(message: FromMemoryWorker): void;
  onmessage: ((event: MessageEvent<ToMemoryWorker>) => void) | null;
}

/**
 * Answers the page's requests on `port`. The record store opens with the first request, under the
 * name the page's `open` gave; it closes itself when a newer layout opens elsewhere, as the page's does.
 */
export function serveMemoryWork(port: MemoryPort): void {
  let calls: CallStore | null = null;
  const post = (message: FromMemoryWorker) => port.postMessage(message);
  const roomAsked = new Map<number, () => void>();
  let lastRoomId = 0;
  const roomForBackground = () =>
    new Promise<void>((resolve) => {
      lastRoomId += 1;
      roomAsked.set(lastRoomId, resolve);
      post({ type: 'roomWanted', id: lastRoomId });
    });
  const run = (request: MemoryRequest, work: (calls: CallStore) => Promise<MemoryAnswer | BuildEnd | null>) => {
    if (!calls) {
      post({ type: 'failed', id: request.id, message: 'The search index was asked for before its store was named.' });
      return;
    }
    work(calls).then(
      (value) => post({ type: 'answer', id: request.id, value }),
      (error: unknown) => post({ type: 'failed', id: request.id, message: error instanceof Error ? error.message : String(error) }),
    );
  };
  port.onmessage = ({ data }) => {
    switch (data.type) {
      case 'open': {
        const records = openRecordStore(data.database);
        const opened = callStoreOf(data.gated ? { ...records, roomForBackground } : records, []);
        watchIndexing(opened, () => post({ type: 'progress', progress: opened.indexProgress }));
        calls = opened;
        return;
      }
      case 'roomGiven':
        roomAsked.get(data.id)?.();
        roomAsked.delete(data.id);
        return;
      case 'build':
        return run(data, async (calls) => {
          const indexing = startIndexing(calls);
          void indexing.checked.then(() => post({ type: 'checked', id: data.id }));
          await indexing.built;
          // A build that stopped has let go of its place, for the next request to start anew.
          return { stopped: calls.indexing !== indexing };
        });
      case 'merge':
        return run(data, async (calls) => {
          await mergeSoon(calls, { deleted: data.deleted });
          return null;
        });
      case 'search':
        return run(data, (calls) => searchMemory(calls, data.query, data.count));
    }
  };
  post({ type: 'ready' });
}
