// Two pages of the origin sharing one store (two connections to one database): what one page saves
// or deletes stays listed, found or gone for the other, whatever the other page last read. Each case
// runs with the index's work in the page and in a worker of each page (a connection more per page).
import { beforeEach, describe, expect, it } from 'vitest';
import { captureConsole } from '../../testing/consoleCapture';
import { freshRecords, sameDatabase, settleRecords, type TestRecords } from '../../testing/records';
import type { TranscriptEntry } from '../types';
import { openDB } from 'idb';
import { MEMORY_STORES, STATUS_UPDATED_ELSEWHERE, openRecordStore } from '../lib/recordStore';
import type { RecordStore } from '../lib/recordStore';
import { inProcessWorker } from '../../testing/memoryWorkers';
import { callStoreOf, deleteSession, listSessions, mergeIndexSoon as mergeSoon, refreshSessions, saveSession, watchSessions, type CallStore } from './callStore';
import * as callStore from './callStore';
import { indexOffPage, searchMemory, startIndexing } from './memoryOffPage';

const day = Date.UTC(2026, 1, 10, 12);
const entry = (t: number, text: string): TranscriptEntry => ({ id: `${t}-a`, t, speaker: 'Them', text });

function save(calls: CallStore, id: number, text: string, endedAt = id + 1) {
  return saveSession(calls, { id: String(id), startedAt: id, endedAt, profileId: 'sales', entries: [entry(id, text)], summary: '', followUp: '' });
}

async function foundIds(calls: CallStore, query: string): Promise<string[]> {
  const answer = await searchMemory(calls, query, 10);
  expect(answer.incomplete).toBeNull();
  return answer.hits.map((hit) => hit.chunk.text);
}

let records: TestRecords;
beforeEach(() => {
  records = freshRecords();
});

describe.each([
  { where: 'in the page', inWorker: false },
  { where: 'in a worker', inWorker: true },
])('with the index work $where', ({ inWorker }) => {
  /** A page's call store, its index work in a worker of its own when the case says so. */
  async function openCallStore(pageRecords: RecordStore): Promise<CallStore> {
    const calls = await callStore.openCallStore(pageRecords);
    if (inWorker) indexOffPage(calls, () => inProcessWorker());
    return calls;
  }

  describe('a build in one page', () => {
    it('keeps the rows of a call another page saved after this page read the history', async () => {
      await save(await openCallStore(records), day, 'Budget talk.');
      const first = await openCallStore(records);
      const second = await openCallStore(sameDatabase(records));
      await startIndexing(second).built;

      await save(second, day + 1000, 'Pricing is forty dollars.');
      await startIndexing(first).built;

      expect(await foundIds(second, 'pricing')).toEqual(['Them: Pricing is forty dollars.']);
    });
  });

  const ids = (calls: CallStore) => listSessions(calls).map((row) => row.id);

  /** Settles at the next change of the page's list that another page caused. */
  const nextChange = (calls: CallStore) => new Promise<void>((resolve) => { const stop = watchSessions(calls, () => { stop(); resolve(); }); });

  describe('a page hearing of another page\'s changes', () => {
    it('lists what the other page saved and drops what it deleted', async () => {
      const first = await openCallStore(records);
      const second = await openCallStore(sameDatabase(records));
      await save(second, day, 'Budget talk.');
      await nextChange(first);
      expect(ids(first)).toEqual([String(day)]);

      await save(first, day + 1000, 'Pricing is forty dollars.');
      await nextChange(second);
      await deleteSession(second, String(day));
      await nextChange(first);
      expect(ids(first)).toEqual([String(day + 1000)]);
      expect(await foundIds(first, 'budget pricing')).toEqual(['Them: Pricing is forty dollars.']);
    });

    it('drops a call the other page deleted on a full store, which could not move the stamp on', async () => {
      const first = await openCallStore(records);
      const otherRecords = sameDatabase(records);
      const second = await openCallStore(otherRecords);
      await save(first, day, 'Budget talk.');
      await nextChange(second);
      otherRecords.refuseWrites((change) => change[1] !== null);
      const logged = captureConsole();

      await deleteSession(second, String(day));
      await nextChange(first);
      expect(ids(first)).toEqual([]);
      expect(logged.lines()).toContainEqual(expect.stringMatching(/^The history's change stamp and the search totals are written at the next change: .*quota/));
      await Promise.all([mergeSoon(first), mergeSoon(second)]);
    });

    it('hears news sent while its first read of the history runs, and lists what it told', async () => {
      const second = await openCallStore(sameDatabase(records));
      await save(second, day, 'Budget talk.');
      // The other page saves between this page's read of the rows and the read's landing.
      records.afterTransaction('calls', async () => {
        await save(second, day + 1000, 'Pricing is forty dollars.');
        await settleRecords();
      });
      const first = callStore.startCallStore(records);
      await first.listing;
      await settleRecords();
      await first.queue;
      expect(ids(first)).toEqual([String(day + 1000), String(day)]);
    });

    it('reads the history again before listing when it missed the news, and only then', async () => {
      const first = await openCallStore(records);
      // A page that tells no one, as one whose news did not arrive.
      const silent = callStoreOf(sameDatabase(records), []);
      expect(await refreshSessions(first)).toBe(false);

      await save(silent, day, 'Budget talk.');
      await save(silent, day + 1000, 'Pricing is forty dollars.');
      expect(await refreshSessions(first)).toBe(true);
      expect(ids(first)).toEqual([String(day + 1000), String(day)]);
      expect(await refreshSessions(first)).toBe(false);

      await deleteSession(silent, String(day + 1000));
      expect(await refreshSessions(first)).toBe(true);
      expect(ids(first)).toEqual([String(day)]);
    });
  });

  describe('the database shared with pages of other versions', () => {
    it('closes for a newer version opened in another page, which then opens without waiting', async () => {
      const logged = captureConsole();
      const calls = await openCallStore(records);
      await save(calls, day, 'Budget talk.');

      expect(await foundIds(calls, 'budget')).toEqual(['Them: Budget talk.']);

      let blocked = 0;
      const newer = await openDB(records.database, 99, { blocked: () => (blocked += 1) });
      await records.yielded;
      expect(blocked).toBe(0);
      await expect(save(calls, day + 1000, 'Pricing.')).rejects.toThrow(STATUS_UPDATED_ELSEWHERE);
      expect(newer.version).toBe(99);
      newer.close();
      // The first save's background merge, when still under way, stops with the page's connection.
      await mergeSoon(calls);
      for (const line of logged.lines()) expect(line).toMatch(/^Tidying the search index stopped; .*updated in another tab/);
    });

    it('says it waits for a page of an earlier version, and opens as soon as that page closes', async () => {
      const name = `${records.database}-earlier`;
      const earlier = await openDB(name, 3, {
        upgrade(db) {
          for (const store of ['records', ...MEMORY_STORES]) db.createObjectStore(store);
        },
      });
      await earlier.put('records', '[]', 'Quillory.sessions.index');
      let blocked = 0;
      const opening = openCallStore(openRecordStore(name, { blocked: () => (blocked += 1) }));
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(blocked).toBe(1);

      earlier.close();
      expect(listSessions(await opening)).toEqual([]);
    });
  });
});
