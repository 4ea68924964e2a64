// The page's start over its own services: the main window is drawn before the history's rows are
// read, and what lists the calls follows once they land.
import { createElement } from 'react';
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import 'fake-indexeddb/auto';
import { openPageServices } from './pageServices';
import { MainApp } from './views/MainApp';
import { readHeldCounts, rememberHeldCounts } from './history/heldCounts';
import { savedCall } from '../testing/savedCallApp';
import { settleRecords } from '../testing/records';
import type { AppServices } from './views/appServices';
import { CALLS_INDEX_KEY, CALL_KEY_PREFIX } from './lib/storageKeys';

/** The database of the test, and the gate every read of the history's rows waits at once it is done. */
const store = vi.hoisted(() => ({ database: '', gate: null as Promise<void> | null }));

vi.mock('./lib/recordStore', async (importActual) => {
  const actual = await importActual<typeof import('./lib/recordStore')>();
  return {
    ...actual,
    // The page's own store, whose transactions that read the rows (not those that count them)
    // are answered only when the gate opens: a history that takes long to read.
    openRecordStore: (_name?: string, watch?: import('./lib/recordStore').OpenWatch) => {
      const inner = actual.openRecordStore(store.database, watch);
      const held: import('./lib/recordStore').RecordStore = {
        ...inner,
        async transact(stores, mode, body) {
          let readRows = false;
          const result = await inner.transact(stores, mode, (tx) =>
            body({
              ...tx,
              getAll: (name, range) => {
                if (name === 'calls') readRows = true;
                return tx.getAll(name, range);
              },
            }),
          );
          if (readRows && store.gate) await store.gate;
          return result;
        },
      };
      return held;
    },
  };
});

const START = Date.UTC(2026, 4, 12, 9, 30);
const OLDER = savedCall(START, { title: 'Budget review' });
const NEWER = savedCall(START + 3_600_000, { title: 'Pricing call' });
const LATEST = savedCall(START + 7_200_000, { title: 'Hiring sync' });

let databases = 0;
beforeEach(async () => {
  databases += 1;
  store.database = `quillory-start-${databases}`;
  store.gate = null;
  localStorage.clear();
  localStorage.setItem('quillory.onboarded', '1');
  // The search index's work stays in the page.
  vi.stubGlobal('Worker', undefined);
  const seeding = await openPageServices();
  for (const call of [OLDER, NEWER]) await seeding.meeting.saveSession(call);
  rememberHeldCounts(localStorage, { calls: 2, documents: 0 });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

/** Opens the services with the rows held back; the returned `release` lets them land. */
async function startHeld(): Promise<{ services: AppServices; release: (failure?: unknown) => void }> {
  let release: (failure?: unknown) => void = () => undefined;
  store.gate = new Promise<void>((resolve, reject) => (release = (failure) => (failure !== undefined ? reject(failure) : resolve())));
  store.gate.catch(() => undefined);
  let services: AppServices | null = null;
  void openPageServices().then((opened) => (services = opened));
  await settleRecords();
  expect(services).not.toBeNull();
  return { services: services!, release };
}

async function draw(services: AppServices) {
  render(createElement(MainApp, { services }));
  await act(() => settleRecords());
}

const rowTitles = () => [...document.querySelectorAll('.history-row .history-title')].map((row) => row.textContent);
const heading = () => document.querySelector('.history label:last-of-type')?.textContent;
const statusText = () => document.querySelector('.status-text')?.textContent ?? '';
const openHistory = () => userEvent.setup().click(screen.getByTitle('Session history & memory'));

describe('the start', () => {
  it('draws the main window before the rows are read; the history opened meanwhile lists them once they land', async () => {
    const { services, release } = await startHeld();
    expect(services.startStatus).toBe('');
    await draw(services);
    expect(screen.getByRole('button', { name: 'Start Call' })).toBeTruthy();

    await openHistory();
    expect(heading()).toBe('Session history');
    expect(screen.getByText('Reading the saved calls…')).toBeTruthy();
    expect(screen.queryByText('No saved calls yet. End a call to save it here.')).toBeNull();
    // The empty list meanwhile is not taken for the store's count.
    expect(readHeldCounts(localStorage)).toEqual({ calls: 2, documents: 0 });

    await act(async () => {
      release();
      await settleRecords();
    });
    expect(heading()).toBe('Session history (2)');
    expect(rowTitles()).toEqual(['Pricing call', 'Budget review']);
    expect(screen.queryByText('Reading the saved calls…')).toBeNull();
    expect(readHeldCounts(localStorage)).toEqual({ calls: 2, documents: 0 });
  });

  it('saves a call asked for while the rows are read after them, in front of them', async () => {
    const { services, release } = await startHeld();
    await draw(services);
    let saved = false;
    const saving = services.meeting.saveSession(LATEST).then(() => (saved = true));
    await settleRecords();
    expect(saved).toBe(false);

    await act(async () => {
      release();
      await saving;
      await settleRecords();
    });
    await openHistory();
    expect(rowTitles()).toEqual(['Hiring sync', 'Pricing call', 'Budget review']);
    expect(readHeldCounts(localStorage)).toEqual({ calls: 3, documents: 0 });
  });

  it('says when the rows could not be read, and reads them again when the history is opened', async () => {
    const { services, release } = await startHeld();
    await draw(services);
    await act(async () => {
      store.gate = null;
      release(new DOMException('', 'UnknownError'));
      await settleRecords();
    });
    expect(statusText()).toBe('The saved calls could not be read: the storage failed (the disk may be full or unreadable). They are read again when the history is opened.');
    expect(readHeldCounts(localStorage)).toEqual({ calls: 2, documents: 0 });

    await openHistory();
    await act(() => settleRecords());
    expect(rowTitles()).toEqual(['Pricing call', 'Budget review']);
  });

  it("moves an earlier release's list into rows before the window is drawn, at the first start after the update", async () => {
    store.database = `${store.database}-earlier`;
    const { openRecordStore } = await vi.importActual<typeof import('./lib/recordStore')>('./lib/recordStore');
    const listed = [NEWER, OLDER].map(({ id, startedAt, endedAt, profileId, title }) => ({ id, startedAt, endedAt, profileId, title }));
    await openRecordStore(store.database).write([
      [CALLS_INDEX_KEY, JSON.stringify(listed)],
      ...[NEWER, OLDER].map((call): [string, string] => [`${CALL_KEY_PREFIX}${call.id}`, JSON.stringify(call)]),
    ]);
    let release: () => void = () => undefined;
    store.gate = new Promise<void>((resolve) => (release = resolve));
    let services: AppServices | null = null;
    void openPageServices().then((opened) => (services = opened));
    await settleRecords();
    expect(services).toBeNull();

    release();
    await settleRecords();
    expect(services).not.toBeNull();
    await draw(services!);
    await openHistory();
    expect(heading()).toBe('Session history (2)');
    expect(rowTitles()).toEqual(['Pricing call', 'Budget review']);
  });

  it.each([
    ['its rows', async () => undefined, ''],
    [
      'nothing, though it held calls',
      async () => {
        // Opened empty in its place, as a browser does with a store it found damaged.
        store.database = `${store.database}-discarded`;
      },
      "The browser discarded Quillory's saved calls and documents (2 saved calls) after it stopped unexpectedly; they could not be recovered.",
    ],
  ])('tells from a count alone whether the store that opened holds %s', async (_case, before, status) => {
    await before();
    const { services, release } = await startHeld();
    expect(services.startStatus).toBe(status);
    release();
  });
});
