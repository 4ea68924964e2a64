// Records too large for page storage (saved calls, knowledge documents) kept in IndexedDB, each as
// the same JSON text under the same key name that page storage used, beside the stores of the
// memory search's index.
//
//   const records = openRecordStore();
//   await records.write([['Quillory.session.1', json], ['Quillory.sessions.index', index]]);
//   await records.transact(['records', 'memoryCalls'], 'readwrite', async (tx) => { … });
//
// A write is one transaction: every change lands or, when refused (a full disk, the quota), none.

import { openDB, type IDBPDatabase, type IDBPTransaction } from 'idb';
import { boundEarlierGroups } from '../history/memoryBounds';

export const RECORD_DATABASE = 'Quillory';
export const RECORDS = 'records';
/**
 * The history list, a row per saved call keyed by its id (`calls`), and the stamp of its last
 * change (`callsChanged`), so a save writes one row instead of the whole list.
 */
export const HISTORY_STORES = ['calls', 'callsChanged'] as const;
/**
 * The memory search's stores beside `records`. Version 1 held `records` alone; version 2 kept a
 * posting row per [term, call]; version 3 keeps a save's postings as one pending row, merged in the
 * background into rows per term and group of calls; version 4 adds the history's rows; version 5
 * keeps, per term and group, what the group's rows hold in sum (`memoryBounds`), so a search reads
 * the postings of the groups that can reach its best hits alone.
 */
export const MEMORY_STORES = [
  'memoryCalls',
  'memoryCallTerms',
  'memorySegments',
  'memoryGroups',
  'memoryBounds',
  'memoryDropped',
  'memoryChunks',
  'memoryTotals',
] as const;
export type MemoryStoreName = (typeof MEMORY_STORES)[number];
export type StoreName = typeof RECORDS | (typeof HISTORY_STORES)[number] | MemoryStoreName;
/**
 * An earlier release opened after this one cannot open the database at all (IndexedDB refuses a
 * version lower than the stored one): its window says the saved calls could not be opened, and it
 * writes nothing, so every call stays as this release left it.
 */
const DATABASE_VERSION = 5;
/** The version whose search index layout this one reads: an older index is emptied and built again. */
const INDEX_LAYOUT_VERSION = 3;
/** Version 2's posting rows, which version 3 no longer reads. */
const RETIRED_STORES = ['memoryPostings'];

/** A key with its new JSON text, or null to remove the key. */
export type RecordChange = readonly [key: string, text: string | null];

/**
 * The requests of one transaction. Writes are queued without waiting; `transact` settles once every
 * one of them has landed, or rejects (and nothing lands) when one was refused.
 */
export interface StoreTransaction {
  get(store: StoreName, key: IDBValidKey): Promise<unknown>;
  getAll(store: StoreName, range?: IDBKeyRange): Promise<unknown[]>;
  getAllKeys(store: StoreName, range?: IDBKeyRange): Promise<IDBValidKey[]>;
  /** How many keys the store holds (in the range): cheaper than reading them. */
  count(store: StoreName, range?: IDBKeyRange): Promise<number>;
  /** Settles when the write has been applied; awaiting it hands the page thread back meanwhile. */
  put(store: StoreName, key: IDBValidKey, value: unknown): Promise<unknown>;
  delete(store: StoreName, key: IDBValidKey | IDBKeyRange): void;
}

/** What a page whose connection closed for a newer layout says, and what its operations reject with. */
export const STATUS_UPDATED_ELSEWHERE = 'Quillory was updated in another tab: reload this tab.';
/** What a page says while an open page of an earlier layout keeps its store from opening. */
export const STATUS_CLOSE_OTHER_TABS =
  'Another Quillory tab of an earlier version keeps the saved calls closed: close the other Quillory tabs, and this one opens them at once.';

export interface RecordStore {
  /** The database's name, which other pages of the origin open too. */
  readonly name: string;
  /**
   * Settles when this page closed its connection so that a newer layout, opened in another page,
   * can open; every operation after it rejects with `STATUS_UPDATED_ELSEWHERE`.
   */
  readonly yielded: Promise<void>;
  get(key: string): Promise<string | null>;
  /** Every [key, text] whose key starts with the prefix, in key order. */
  withPrefix(prefix: string): Promise<Array<[string, string]>>;
  write(changes: readonly RecordChange[]): Promise<void>;
  /**
   * Reads `key` and writes the changes made from its text in one transaction, so another page of
   * the origin cannot write between the read and the write.
   */
  update(key: string, changesFor: (text: string | null) => readonly RecordChange[]): Promise<void>;
  /**
   * Runs `body` in one transaction over the named stores. The body may await only the
   * transaction's own reads (anything else lets the platform commit it early). A body that throws
   * aborts the transaction: none of its writes land.
   */
  transact<T>(stores: readonly StoreName[], mode: IDBTransactionMode, body: (tx: StoreTransaction) => Promise<T>): Promise<T>;
  /**
   * Settles once the disk has room for a write that can wait (the search index's background work),
   * so that the last room stays for the user's own saves and deletes; absent where room is not watched.
   */
  roomForBackground?(): Promise<void>;
}

export interface OpenWatch {
  /** Called while a page holding an earlier layout open keeps this one waiting to open. */
  blocked?: () => void;
}

/**
 * The database opens with the first operation; when it cannot, every operation rejects with why.
 * Asked to yield to a newer layout, the connection closes at once (after the transactions under
 * way), so the other page never waits on this one.
 */
export function openRecordStore(name = RECORD_DATABASE, watch: OpenWatch = {}): RecordStore {
  let closed = false;
  let yieldNow: () => void = () => undefined;
  const yielded = new Promise<void>((resolve) => (yieldNow = resolve));
  const opening: Promise<IDBPDatabase> = openDB(name, DATABASE_VERSION, {
    blocked: () => watch.blocked?.(),
    blocking: () => {
      closed = true;
      void opening.then((database) => database.close());
      yieldNow();
    },
    // `records` and every key in it stay as an earlier version left them; the history's rows are
    // moved from its list at the first open (see callStore). The search index is derived from the
    // records: an index of an earlier layout is emptied, and the next start builds it again.
    // The bounds of an earlier layout's group rows are written in the upgrade itself, from those rows.
    upgrade(database, oldVersion, _newVersion, transaction) {
      for (const store of RETIRED_STORES) if (database.objectStoreNames.contains(store)) database.deleteObjectStore(store);
      const bounded = database.objectStoreNames.contains('memoryBounds');
      for (const store of [RECORDS, ...HISTORY_STORES, ...MEMORY_STORES]) {
        if (!database.objectStoreNames.contains(store)) database.createObjectStore(store);
        else if ((MEMORY_STORES as readonly string[]).includes(store) && oldVersion < INDEX_LAYOUT_VERSION) void transaction.objectStore(store).clear();
      }
      if (oldVersion < INDEX_LAYOUT_VERSION || bounded) return;
      // Unbounded groups would rank wrongly: an index that cannot be bounded is built again instead.
      boundEarlierGroups(transaction).catch(() => {
        try {
          for (const store of MEMORY_STORES) void transaction.objectStore(store).clear();
        } catch {
          // The upgrade itself ended: nothing of it landed, and the next open upgrades again.
        }
      });
    },
  });
  // Kept from counting as unhandled until an operation awaits it.
  opening.catch(() => undefined);
  const open = async () => {
    if (closed) throw new Error(STATUS_UPDATED_ELSEWHERE);
    return opening;
  };
  return { name, yielded, ...idbRecords(open) };
}

/** Text changes to `records` as requests of a transaction. */
export function applyChanges(tx: StoreTransaction, changes: readonly RecordChange[]): void {
  for (const [key, text] of changes) {
    if (text === null) tx.delete(RECORDS, key);
    else tx.put(RECORDS, key, text);
  }
}

function idbRecords(open: () => Promise<IDBPDatabase>): Omit<RecordStore, 'name' | 'yielded'> {
  const store: Omit<RecordStore, 'name' | 'yielded'> = {
    async get(key) {
      const value: unknown = await (await open()).get(RECORDS, key);
      return typeof value === 'string' ? value : null;
    },
    async withPrefix(prefix) {
      // '\uffff' sorts after every character a key can carry after the prefix.
      const range = IDBKeyRange.bound(prefix, `${prefix}\uffff`);
      const tx = (await open()).transaction(RECORDS);
      const [keys, values] = await Promise.all([tx.store.getAllKeys(range), tx.store.getAll(range), tx.done]);
      return keys.flatMap((key, i): Array<[string, string]> =>
        typeof key === 'string' && typeof values[i] === 'string' ? [[key, values[i] as string]] : [],
      );
    },
    write(changes) {
      return store.transact([RECORDS], 'readwrite', async (tx) => applyChanges(tx, changes));
    },
    update(key, changesFor) {
      return store.transact([RECORDS], 'readwrite', async (tx) => {
        const value = await tx.get(RECORDS, key);
        applyChanges(tx, changesFor(typeof value === 'string' ? value : null));
      });
    },
    async transact(stores, mode, body) {
      const tx = (await open()).transaction([...stores], mode);
      const done = tx.done;
      // Kept from counting as unhandled while the body runs; awaited below.
      done.catch(() => undefined);
      const writes: Array<Promise<unknown>> = [];
      const result = await body(transactionOf(tx, writes)).catch((error: unknown) => {
        abortQuietly(tx);
        throw error;
      });
      await Promise.all([...writes, done]);
      return result;
    },
  };
  return store;
}

function abortQuietly(tx: IDBPTransaction<unknown, string[], IDBTransactionMode>): void {
  try {
    tx.abort();
  } catch {
    // Already finished or aborted by the platform: nothing of it landed either way.
  }
}

function transactionOf(tx: IDBPTransaction<unknown, string[], IDBTransactionMode>, writes: Array<Promise<unknown>>): StoreTransaction {
  const queued = (request: Promise<unknown>) => {
    // A refused request rejects `tx.done` too, which is where the caller hears of it.
    request.catch(() => undefined);
    writes.push(request);
    return request;
  };
  return {
    get: (store, key) => tx.objectStore(store).get(key),
    getAll: (store, range) => tx.objectStore(store).getAll(range),
    getAllKeys: (store, range) => tx.objectStore(store).getAllKeys(range),
    count: (store, range) => tx.objectStore(store).count(range),
    put: (store, key, value) => queued(tx.objectStore(store).put!(value, key)),
    delete: (store, key) => void queued(tx.objectStore(store).delete!(key)),
  };
}

/** Runs the operation after the owner's earlier ones, so each reads what the one before wrote. */
export function inTurn<T>(owner: { queue: Promise<unknown> }, operation: () => Promise<T>): Promise<T> {
  const result = owner.queue.then(operation);
  owner.queue = result.catch(() => undefined);
  return result;
}
