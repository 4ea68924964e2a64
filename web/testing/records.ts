// Record stores for unit tests: IndexedDB through fake-indexeddb's engine, one fresh database each,
// able to refuse writes the way a full disk or an exhausted quota does.
//
//   const records = freshRecords();
//   records.refuseWrites();   // every write rejects with a QuotaExceededError and changes nothing
//   const otherTab = sameDatabase(records);   // a second connection, as another page of the origin opens
//   const upgraded = await earlierRelease([['Quillory.sessions.index', '[]']]);   // a store of the layout before

import 'fake-indexeddb/auto';
import { openDB } from 'idb';
import { MEMORY_STORES, openRecordStore, type RecordChange, type RecordStore } from '../src/lib/recordStore';
import { quotaError } from './memoryStorage';

export interface TestRecords extends RecordStore {
  readonly database: string;
  /** Writes with a change the predicate accepts reject until `acceptWrites`. */
  refuseWrites(refuse?: (change: RecordChange) => boolean): void;
  acceptWrites(): void;
  /**
   * Once a transaction over `store` has ended, runs `between` before its caller hears of it: what
   * another page does between two transactions of one operation.
   */
  afterTransaction(store: string, between: () => Promise<unknown>): void;
}

let databases = 0;

export function freshRecords(): TestRecords {
  databases += 1;
  return recordsOn(`quillory-test-${databases}`);
}

/**
 * A store an earlier release left: the records store and the search index's stores of its layout,
 * `records` holding the entries, and no history rows yet.
 */
export async function earlierRelease(entries: ReadonlyArray<readonly [string, string]>): Promise<TestRecords> {
  databases += 1;
  const database = `quillory-test-${databases}`;
  const earlier = await openDB(database, 3, {
    upgrade(db) {
      for (const store of ['records', ...MEMORY_STORES]) db.createObjectStore(store);
    },
  });
  for (const [key, text] of entries) await earlier.put('records', text, key);
  earlier.close();
  return recordsOn(database);
}

/** A store on a database made by other means (an earlier layout written by hand), refusing writes on its own. */
export function onDatabase(database: string): TestRecords {
  return recordsOn(database);
}

/** Another connection to the database of `records`, refusing writes on its own. */
export function sameDatabase(records: TestRecords): TestRecords {
  return recordsOn(records.database);
}

function recordsOn(database: string): TestRecords {
  const inner = openRecordStore(database);
  let refuse: ((change: RecordChange) => boolean) | null = null;
  let pause: { store: string; between: () => Promise<unknown> } | null = null;
  // Refused like a full store refuses at commit: the body runs, then nothing of it lands.
  const refusingTransact: RecordStore['transact'] = (stores, mode, body) =>
    inner.transact(stores, mode, async (tx) => {
      let refused = false;
      const refusing = (key: IDBValidKey, text: string | null) => {
        if (refuse?.([typeof key === 'string' ? key : JSON.stringify(key), text])) refused = true;
      };
      const result = await body({
        ...tx,
        put: (store, key, value) => {
          refusing(key, typeof value === 'string' ? value : `(${store})`);
          return tx.put(store, key, value);
        },
        delete: (store, key) => {
          refusing(key instanceof IDBKeyRange ? `(${store} range)` : key, null);
          tx.delete(store, key);
        },
      });
      if (refused) throw quotaError();
      return result;
    });
  return {
    database,
    name: database,
    yielded: inner.yielded,
    get: (key) => inner.get(key),
    withPrefix: (prefix) => inner.withPrefix(prefix),
    async write(changes) {
      if (refuse && changes.some(refuse)) throw quotaError();
      await inner.write(changes);
    },
    async update(key, changesFor) {
      await inner.update(key, (text) => {
        const changes = changesFor(text);
        if (refuse && changes.some(refuse)) throw quotaError();
        return changes;
      });
    },
    async transact(stores, mode, body) {
      const result = await refusingTransact(stores, mode, body);
      if (pause && stores.includes(pause.store as never)) {
        const { between } = pause;
        pause = null;
        await between();
      }
      return result;
    },
    afterTransaction(store, between) {
      pause = { store, between };
    },
    refuseWrites(predicate = () => true) {
      refuse = predicate;
    },
    acceptWrites() {
      refuse = null;
    },
  };
}

/** Lets every IndexedDB request in flight finish: the engine answers each on a later task. */
export async function settleRecords(turns = 50): Promise<void> {
  for (let turn = 0; turn < turns; turn += 1) await new Promise<void>((resolve) => setImmediate(resolve));
}
