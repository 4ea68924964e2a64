// Saved calls in the page's own record store (IndexedDB), the way an earlier release wrote them: the
// history list, then one record per call; and reading a record and the history's rows back.
//
//   const page = await openApp(browser, site, { records: savedCallRecords([newest, older]) });
//   const history = await storedHistory(page);   // latest save first

import type { Page } from 'playwright-core';
import type { CallMeta, SavedCall } from '../../src/types';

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

/** The history's stored rows, latest save first. */
export async function storedHistory(page: Page): Promise<CallMeta[]> {
  return page.evaluate(async (database) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open(database);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const rows = await new Promise<Array<CallMeta & { saved: number }>>((resolve, reject) => {
      const request = db.transaction('calls').objectStore('calls').getAll();
      request.onsuccess = () => resolve(request.result as Array<CallMeta & { saved: number }>);
      request.onerror = () => reject(request.error);
    });
    db.close();
    return rows.sort((a, b) => b.saved - a.saved).map(({ id, startedAt, endedAt, profileId, title }) => ({ id, startedAt, endedAt, profileId, title }));
  }, DATABASE);
}
