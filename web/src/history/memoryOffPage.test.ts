// The index work in a worker: the first build after an upgrade reports its progress to the page and
// leaves the page's list as the store has it, searches answer what the page's own search answers,
// a save's merge runs in the worker, and a worker that cannot be made or fails leaves the work to
// the page, which answers what was asked meanwhile.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { captureConsole } from '../../testing/consoleCapture';
import { inProcessWorker, type TestWorker } from '../../testing/memoryWorkers';
import { earlierRelease, sameDatabase, type TestRecords } from '../../testing/records';
import { CALLS_INDEX_KEY, CALL_KEY_PREFIX } from '../lib/storageKeys';
import type { SavedCall } from '../types';
import { listSessions, mergeIndexSoon, openCallStore, saveSession, type CallStore } from './callStore';
import { watchIndexing, type IndexProgress } from './memoryBuild';
import { indexOffPage, searchMemory, startIndexing } from './memoryOffPage';
import { searchMemory as searchInPage } from './memorySearch';

const day = Date.UTC(2026, 1, 10, 12);

function savedCall(n: number, text: string): SavedCall {
  const id = String(day + n * 1000);
  return { id, startedAt: day + n * 1000, endedAt: day + n * 1000 + 1, profileId: 'sales', title: text, entries: [{ id: `${id}-a`, t: day, speaker: 'Them', text }], summary: '', followUp: '' };
}

const CALLS = [savedCall(1, 'Pricing is forty dollars.'), savedCall(2, 'The budget is small; pricing later.'), savedCall(3, 'Weather talk.')];
/** Listed by the earlier release, its record deleted since: the build takes its row out. */
const ORPHAN = savedCall(4, 'Gone pricing call.');

/** A store the release before the index left: three records and a list naming a fourth call too. */
function upgradedStore(): Promise<TestRecords> {
  const list = [ORPHAN, ...CALLS].reverse().map(({ id, startedAt, endedAt, profileId, title }) => ({ id, startedAt, endedAt, profileId, title }));
  return earlierRelease([[CALLS_INDEX_KEY, JSON.stringify(list)], ...CALLS.map((call): [string, string] => [CALL_KEY_PREFIX + call.id, JSON.stringify(call)])]);
}

/** What the page's own search answers on another connection to the same store. */
async function pageAnswer(records: TestRecords, query: string) {
  return searchInPage(await openCallStore(sameDatabase(records)), query, 5);
}

let records: TestRecords;
let calls: CallStore;
beforeEach(async () => {
  records = await upgradedStore();
  calls = await openCallStore(records);
});

describe('the index work in a worker', () => {
  it('builds after an upgrade with its progress told in the page, then searches as the page would', async () => {
    const worker = inProcessWorker();
    indexOffPage(calls, () => worker);
    const told: Array<IndexProgress | null> = [];
    watchIndexing(calls, () => told.push(calls.indexProgress && { ...calls.indexProgress }));

    const indexing = startIndexing(calls);
    await indexing.checked;
    expect(calls.indexProgress).toEqual({ indexed: 0, total: 3 });
    await indexing.built;
    expect(told.at(-1)).toBeNull();
    expect(told).toContainEqual({ indexed: 3, total: 3 });
    // The orphan's row went in the worker; the page's list followed before it heard the build end.
    expect(listSessions(calls).map((row) => row.id)).toEqual([CALLS[2]!.id, CALLS[1]!.id, CALLS[0]!.id]);

    const answer = await searchMemory(calls, 'pricing');
    expect(answer.hits.map((hit) => hit.chunk.text)).toEqual(['Them: Pricing is forty dollars.', 'Them: The budget is small; pricing later.']);
    expect(answer).toEqual(await pageAnswer(records, 'pricing'));
    expect(worker.served).toEqual(['build', 'search']);
  });

  it("merges a save's segment in the worker, and the search then finds it", async () => {
    const worker = inProcessWorker();
    indexOffPage(calls, () => worker);
    await startIndexing(calls).built;
    await saveSession(calls, savedCall(5, 'Pricing, pricing and more pricing.'));
    await mergeIndexSoon(calls);

    expect(await records.transact(['memorySegments'], 'readonly', (tx) => tx.getAllKeys('memorySegments'))).toEqual([]);
    const answer = await searchMemory(calls, 'pricing');
    expect(answer.hits[0]!.chunk.text).toBe('Them: Pricing, pricing and more pricing.');
    expect(answer).toEqual(await pageAnswer(records, 'pricing'));
    expect(worker.served.filter((type) => type === 'merge').length).toBeGreaterThan(0);
  });
  it('writes in the background only once the page, which reads the disk\'s room, lets it', async () => {
    let roomMade!: () => void;
    const room = new Promise<void>((resolve) => (roomMade = resolve));
    let asked = 0;
    const gated = await openCallStore({ ...records, roomForBackground: () => ((asked += 1), room) });
    const indexed = () => records.transact(['memoryCalls'], 'readonly', (tx) => tx.getAllKeys('memoryCalls'));
    indexOffPage(gated, () => inProcessWorker());

    const built = startIndexing(gated).built;
    await vi.waitFor(() => expect(asked).toBeGreaterThan(0));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(await indexed()).toEqual([]);
    roomMade();
    await built;
    expect(await indexed()).toHaveLength(CALLS.length);
  });
});

describe('a page whose worker cannot do the work', () => {
  const cases: Array<{ name: string; worker: () => TestWorker | Error; fails: boolean; warning: RegExp; limitMs?: number }> = [
    { name: 'cannot be made', worker: () => new Error('Workers are not allowed here'), fails: false, warning: /^The search index is kept on the page thread: its worker could not be made: .*not allowed/ },
    { name: 'fails to load', worker: () => inProcessWorker({ load: false }), fails: true, warning: /its worker failed\.$/ },
    { name: 'never loads', worker: () => inProcessWorker({ load: false }), fails: false, warning: /its worker did not start within 0\.05 s\.$/, limitMs: 50 },
    { name: 'fails once loaded, with a build and a search asked', worker: () => inProcessWorker(), fails: true, warning: /its worker failed\.$/ },
  ];

  it.each(cases)('builds and searches in the page when its worker $name', async ({ worker: made, fails, warning, limitMs }) => {
    const logged = captureConsole();
    const worker = made();
    indexOffPage(calls, () => {
      if (worker instanceof Error) throw worker;
      return worker;
    }, limitMs);
    const indexing = startIndexing(calls);
    const early = searchMemory(calls, 'pricing');
    // Failed while both are asked of it: the page answers them, the search as incomplete, as it does in the page.
    if (fails && !(worker instanceof Error)) worker.fail();

    expect(await early).toEqual({ hits: [], incomplete: { indexed: expect.any(Number), total: 3 } });
    await indexing.built;
    const answer = await searchMemory(calls, 'pricing');
    expect(answer).toEqual(await pageAnswer(records, 'pricing'));
    expect(answer.hits).toHaveLength(2);
    expect(calls.offPage).toBeNull();
    expect(listSessions(calls).map((row) => row.id)).not.toContain(ORPHAN.id);
    if (!(worker instanceof Error)) expect(worker.terminated).toBe(true);
    expect(logged.lines()).toEqual([expect.stringMatching(warning)]);
  });
});
