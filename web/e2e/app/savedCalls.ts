// Saved calls in the page's own record store (IndexedDB), the way the history writes them: the index,
// then one record per call; and reading a record back.
//
//   const page = await openApp(browser, site, { records: savedCallRecords([newest, older]) });
//   const index = await storedRecord<CallMeta[]>(page, 'Quillory.sessions.index');

import type { Page } from 'playwright-core';
import type { SavedCall } from '../../src/types';

const DATABASE = 'Quillory';
const STORE = 'records';

/** The calls in index order, the most recent first, as key → JSON text. */
export function savedCallRecords(calls: readonly SavedCall[]): Record<string, string> {
  const index = calls.map(({ id, startedAt, endedAt, profileId, title }) => ({ id, startedAt, endedAt, profileId, title }));
  const records = calls.map((call) => [`Quillory.session.${call.id}`, JSON.stringify(call)]);
  return { 'Quillory.sessions.index': JSON.stringify(index), ...Object.fromEntries(records) };
}

/** Writes the records into the origin's store, made as the app makes it when absent. */
export async function writeRecords(page: Page, records: Record<string, string>): Promise<void> {
  await page.evaluate(
    async ([database, store, entries]) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open(database, 1);
        request.onupgradeneeded = () => request.result.createObjectStore(store);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      await new Promise<void>((resolve, reject) => {
        const tx = db.transaction(store, 'readwrite');
        for (const [key, text] of entries) tx.objectStore(store).put(text, key);
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
      });
      db.close();
    },
    [DATABASE, STORE, Object.entries(records)] as const,
  );
}

/** The parsed JSON stored under a key of the record store, or null. */
export async function storedRecord<T>(page: Page, key: string): Promise<T | null> {
  const text = await page.evaluate(
    async ([database, store, name]) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open(database);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const value = await new Promise<unknown>((resolve, reject) => {
        const request = db.transaction(store).objectStore(store).get(name);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      db.close();
      return typeof value === 'string' ? value : null;
    },
    [DATABASE, STORE, key] as const,
  );
  return text === null ? null : (JSON.parse(text) as T);
}
