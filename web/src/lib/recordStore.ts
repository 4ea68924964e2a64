// Records too large for page storage (saved calls, knowledge documents) kept in IndexedDB, each as
// the same JSON text under the same key name that page storage used.
//
//   const records = openRecordStore();
//   await records.write([['Quillory.session.1', json], ['Quillory.sessions.index', index]]);
//
// A write is one transaction: every change lands or, when refused (a full disk, the quota), none.

import { openDB, type IDBPDatabase } from 'idb';

export const RECORD_DATABASE = 'Quillory';
const RECORDS = 'records';

/** A key with its new JSON text, or null to remove the key. */
export type RecordChange = readonly [key: string, text: string | null];

export interface RecordStore {
  get(key: string): Promise<string | null>;
  /** Every [key, text] whose key starts with the prefix, in key order. */
  withPrefix(prefix: string): Promise<Array<[string, string]>>;
  write(changes: readonly RecordChange[]): Promise<void>;
  /**
   * Reads `key` and writes the changes made from its text in one transaction, so another page of
   * the origin cannot write between the read and the write.
   */
  update(key: string, changesFor: (text: string | null) => readonly RecordChange[]): Promise<void>;
}

/** The database opens with the first operation; when it cannot, every operation rejects with why. */
export function openRecordStore(name = RECORD_DATABASE): RecordStore {
  const opening = openDB(name, 1, {
    upgrade(created) {
      created.createObjectStore(RECORDS);
    },
  });
  // Kept from counting as unhandled until an operation awaits it.
  opening.catch(() => undefined);
  return idbRecords(opening);
}

function idbRecords(opening: Promise<IDBPDatabase>): RecordStore {
  return {
    async get(key) {
      const value: unknown = await (await opening).get(RECORDS, key);
      return typeof value === 'string' ? value : null;
    },
    async withPrefix(prefix) {
      // '\uffff' sorts after every character a key can carry after the prefix.
      const range = IDBKeyRange.bound(prefix, `${prefix}\uffff`);
      const tx = (await opening).transaction(RECORDS);
      const [keys, values] = await Promise.all([tx.store.getAllKeys(range), tx.store.getAll(range), tx.done]);
      return keys.flatMap((key, i): Array<[string, string]> =>
        typeof key === 'string' && typeof values[i] === 'string' ? [[key, values[i] as string]] : [],
      );
    },
    async write(changes) {
      const tx = (await opening).transaction(RECORDS, 'readwrite');
      const requests = changes.map(([key, text]) => (text === null ? tx.store.delete(key) : tx.store.put(text, key)));
      await Promise.all([...requests, tx.done]);
    },
    async update(key, changesFor) {
      const tx = (await opening).transaction(RECORDS, 'readwrite');
      const done = tx.done;
      // Kept from counting as unhandled while the read is awaited; awaited below.
      done.catch(() => undefined);
      const value: unknown = await tx.store.get(key);
      const changes = changesFor(typeof value === 'string' ? value : null);
      const requests = changes.map(([changed, text]) => (text === null ? tx.store.delete(changed) : tx.store.put(text, changed)));
      await Promise.all([...requests, done]);
    },
  };
}

/** Runs the operation after the owner's earlier ones, so each reads what the one before wrote. */
export function inTurn<T>(owner: { queue: Promise<unknown> }, operation: () => Promise<T>): Promise<T> {
  const result = owner.queue.then(operation);
  owner.queue = result.catch(() => undefined);
  return result;
}
