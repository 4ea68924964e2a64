// Stand-ins for the memory search's worker in unit tests: the worker's module served in this
// process over a MessageChannel (with its own connection to the fake IndexedDB database, as a real
// worker has), and workers that fail the ways a real one can.
//
//   const worker = inProcessWorker();
//   indexOffPage(calls, () => worker);
//   await searchMemory(calls, 'pricing');   // answered by the worker: worker.served has 'search'

import type { WorkerLike } from '../src/history/memoryOffPage';
import { serveMemoryWork, type MemoryPort } from '../src/history/memoryWork';

export interface TestWorker extends WorkerLike {
  /** The requests the worker was asked, by type, in order. */
  readonly served: string[];
  /** Fails as a worker whose script could not load or threw does: the page hears `error`. */
  fail(): void;
  readonly terminated: boolean;
}

/** A worker running memoryWork in this process; `load: false` leaves it never loading. */
export function inProcessWorker({ load = true } = {}): TestWorker {
  const { port1: page, port2: inWorker } = new MessageChannel();
  // Node's ports would keep a test run alive.
  (page as { unref?: () => void }).unref?.();
  (inWorker as { unref?: () => void }).unref?.();
  const served: string[] = [];
  let terminated = false;
  const worker: TestWorker = {
    served,
    get terminated() {
      return terminated;
    },
    onmessage: null,
    onerror: null,
    postMessage: (message) => page.postMessage(message),
    terminate: () => {
      terminated = true;
      page.close();
      inWorker.close();
    },
    fail: () => worker.onerror?.(new Event('error')),
  };
  page.onmessage = (event) => worker.onmessage?.(event);
  if (!load) {
    page.start();
    return worker;
  }
  const port: MemoryPort = {
    postMessage: (message) => inWorker.postMessage(message),
    onmessage: null,
  };
  serveMemoryWork(port);
  inWorker.onmessage = (event) => {
    if (typeof event.data?.type === 'string' && event.data.type !== 'open') served.push(event.data.type);
    port.onmessage?.(event);
  };
  return worker;
}
