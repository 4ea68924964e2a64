// The saved-call store over a real IndexedDB engine that can refuse writes like a full disk.
import { beforeEach, describe, expect, it } from 'vitest';
import { earlierRelease, freshRecords, sameDatabase, type TestRecords } from '../../testing/records';
import { captureConsole } from '../../testing/consoleCapture';
import { isQuotaError } from '../lib/storage';
import { mergeSoon } from './memoryMerge';
import type { TranscriptEntry } from '../types';
import {
  deleteSession,
  listSessions,
  loadSession,
  openCallStore,
  saveSession,
  sessionTexts,
  sessionTitle,
  storedCallCount,
  type CallStore,
  type CallToSave,
} from './callStore';
import { CALLS_INDEX_KEY } from '../lib/storageKeys';

const entry = (t: number, speaker: 'You' | 'Them', text: string): TranscriptEntry => ({ id: `${t}-abc123`, t, speaker, text });

function call(startedAt: number, endedAt: number, texts: string[] = ['Hello, thanks for joining.']): CallToSave {
  return {
    id: String(startedAt),
    startedAt,
    endedAt,
    profileId: 'sales',
    entries: texts.map((text, i) => entry(startedAt + i, i % 2 ? 'You' : 'Them', text)),
    summary: '## Summary\nShort.',
    followUp: '',
  };
}

let records: TestRecords;
let calls: CallStore;
beforeEach(async () => {
  records = freshRecords();
  calls = await openCallStore(records);
});

/** The stored history rows, in key order. */
async function historyRows(store: TestRecords): Promise<unknown[]> {
  return store.transact(['calls'], 'readonly', (tx) => tx.getAll('calls'));
}

/** Everything under the history's keys, as stored. */
async function stored(): Promise<unknown[]> {
  return [...(await records.withPrefix('Quillory.session')), ...(await historyRows(records))];
}

describe('saveSession', () => {
  it('writes the record as compact JSON, members in order, and its history row, titled from the entries', async () => {
    const saved = await saveSession(calls, call(1000, 5000, ['  ', 'Hi there']));

    expect(saved.title).toBe('Hi there');
    expect(await records.get('Quillory.session.1000')).toBe(
      '{"id":"1000","startedAt":1000,"endedAt":5000,"profileId":"sales","entries":[' +
        '{"id":"1000-abc123","t":1000,"speaker":"Them","text":"  "},{"id":"1001-abc123","t":1001,"speaker":"You","text":"Hi there"}],' +
        '"summary":"## Summary\\nShort.","followUp":"","title":"Hi there"}',
    );
    expect(await historyRows(records)).toEqual([{ id: '1000', startedAt: 1000, endedAt: 5000, profileId: 'sales', title: 'Hi there', saved: expect.any(Number) }]);
    expect(await loadSession(calls, '1000')).toEqual(saved);
  });

  it('keeps a title the call already has', async () => {
    expect((await saveSession(calls, { ...call(1, 2), title: 'Board prep' })).title).toBe('Board prep');
  });

  it('replaces an earlier save of the same id and moves its row to the front, also when saves overlap', async () => {
    await saveSession(calls, call(1000, 2000));
    await Promise.all([
      saveSession(calls, call(3000, 4000)),
      saveSession(calls, { ...call(1000, 9000, ['Second save']), followUp: 'Dear team,' }),
    ]);

    const rows = [
      ['1000', 9000, 'Second save'],
      ['3000', 4000, 'Hello, thanks for joining.'],
    ];
    expect(listSessions(calls).map((row) => [row.id, row.endedAt, row.title])).toEqual(rows);
    const reopened = await openCallStore(records);
    expect(listSessions(reopened).map((row) => [row.id, row.endedAt, row.title])).toEqual(rows);
    expect(await loadSession(reopened, '1000')).toMatchObject({ startedAt: 1000, followUp: 'Dear team,', title: 'Second save' });
  });
});

describe('two pages of the origin', () => {
  it('keep each other\'s calls: every save and delete reads the index it rewrites', async () => {
    const other = await openCallStore(records);
    await saveSession(calls, call(1000, 2000));
    await saveSession(other, call(3000, 4000));
    await saveSession(calls, call(5000, 6000));
    await deleteSession(other, '1000');

    expect(listSessions(other).map((row) => row.id)).toEqual(['5000', '3000']);
    expect(listSessions(await openCallStore(records)).map((row) => row.id)).toEqual(['5000', '3000']);
  });
});

describe('sessionTitle', () => {
  const sixty = 'x'.repeat(60);
  it.each([
    ['the first non-blank text', ['', '   ', 'Budget talk'], 'Budget talk'],
    ['"Untitled call" when every text is blank', [' ', ''], 'Untitled call'],
    ['"Untitled call" for no entries', [], 'Untitled call'],
    ['60 characters unchanged', [sixty], sixty],
    ['61 characters cut to 57 and an ellipsis', [`${'y'.repeat(57)}zzzz`], `${'y'.repeat(57)}…`],
  ])('gives %s', (_case, texts, title) => {
    const result = sessionTitle(texts.map((text, i) => entry(i, 'You', text)));
    expect(result).toBe(title);
    expect(result.length).toBeLessThanOrEqual(60);
  });
});

/** A call's record as the save path writes it. */
function recordOf(saved: CallToSave, title: string): [string, string] {
  return [`Quillory.session.${saved.id}`, JSON.stringify({ ...saved, title })];
}

const rowOf = ({ id, startedAt, endedAt, profileId }: CallToSave, title: string) => ({ id, startedAt, endedAt, profileId, title });

describe('the history list an earlier release kept', () => {
  it('moves into rows at the first open, in its order, leaving its key as it was', async () => {
    const list = JSON.stringify([rowOf(call(3000, 4000), 'Newer'), rowOf(call(1000, 8000), 'Older'), rowOf(call(2000, 2500), 'Oldest')]);
    const earlier = await earlierRelease([[CALLS_INDEX_KEY, list], recordOf(call(3000, 4000), 'Newer'), recordOf(call(1000, 8000), 'Older'), recordOf(call(2000, 2500), 'Oldest')]);

    const [first, second] = await Promise.all([openCallStore(earlier), openCallStore(sameDatabase(earlier))]);
    for (const page of [first, second]) expect(listSessions(page).map((row) => row.title)).toEqual(['Newer', 'Older', 'Oldest']);
    expect(await historyRows(earlier)).toHaveLength(3);

    await saveSession(second, call(5000, 6000));
    await deleteSession(first, '1000');
    expect(listSessions(await openCallStore(earlier)).map((row) => row.id)).toEqual(['5000', '3000', '2000']);
    expect(await earlier.get(CALLS_INDEX_KEY)).toBe(list);
  });

  it.each([
    ['not JSON', '[{"id":"1"'],
    ['not a list', '{"id":"1000"}'],
    ['a list with a broken row', '[{"id":"3000"},7]'],
  ])('is rebuilt from the stored calls when it is %s, latest save first', async (_case, brokenIndex) => {
    const earlier = await earlierRelease([
      recordOf(call(1000, 8000, ['Older call, saved last']), 'Older call, saved last'),
      recordOf(call(3000, 4000, ['Newer call, saved first']), 'Newer call, saved first'),
      ['Quillory.session.5000', 'garbage'],
      [CALLS_INDEX_KEY, brokenIndex],
    ]);

    const reopened = await openCallStore(earlier);
    expect(listSessions(reopened).map((row) => row.id)).toEqual(['1000', '3000']);
    expect((await sessionTexts(reopened)).map((item) => item.text)).toEqual([
      'Them: Older call, saved last',
      'Them: Newer call, saved first',
    ]);

    await saveSession(reopened, call(6000, 9000));
    expect(listSessions(await openCallStore(earlier)).map((row) => row.id)).toEqual(['6000', '1000', '3000']);
  });

  it.each([
    ['an empty store', async () => freshRecords(), { calls: 0, inRows: false }],
    [
      'two saved calls',
      async () => {
        const store = freshRecords();
        const opened = await openCallStore(store);
        await saveSession(opened, call(1000, 2000));
        await saveSession(opened, call(3000, 4000));
        return store;
      },
      { calls: 2, inRows: true },
    ],
    [
      "an earlier release's records and list, beside a kept call",
      async () =>
        earlierRelease([
          [CALLS_INDEX_KEY, JSON.stringify([rowOf(call(3000, 4000), 'Newer'), rowOf(call(1000, 2000), 'Older')])],
          recordOf(call(3000, 4000), 'Newer'),
          recordOf(call(1000, 2000), 'Older'),
          ['Quillory.draft.9000', '{}'],
        ]),
      { calls: 2, inRows: false },
    ],
  ])('counts the calls of %s without reading the history', async (_case, made, count) => {
    expect(await storedCallCount(await made())).toEqual(count);
  });

  it('lists nothing when there is neither an index nor any call', async () => {
    expect(listSessions(await openCallStore(await earlierRelease([])))).toEqual([]);
  });
});

describe('a history row that cannot be read', () => {
  it('is listed from its record, behind the readable rows', async () => {
    await saveSession(calls, call(1000, 2000, ['Damaged row']));
    await saveSession(calls, call(3000, 4000));
    await records.transact(['calls'], 'readwrite', async (tx) => void tx.put('calls', '1000', { id: '1000' }));

    expect(listSessions(await openCallStore(records)).map((row) => [row.id, row.title])).toEqual([
      ['3000', 'Hello, thanks for joining.'],
      ['1000', 'Damaged row'],
    ]);
  });
});

describe('loadSession', () => {
  it.each([
    ['absent', null],
    ['an empty text', ''],
    ['not JSON', '{"id":'],
    ['JSON that is no saved call', '"just text"'],
  ])('returns null when the record is %s', async (_case, text) => {
    if (text !== null) await records.write([['Quillory.session.42', text]]);
    expect(await loadSession(calls, '42')).toBeNull();
  });
});

describe('deleteSession', () => {
  it('removes the call and its row, and an unknown id changes nothing', async () => {
    await saveSession(calls, call(1000, 2000));
    await saveSession(calls, call(3000, 4000));

    await deleteSession(calls, '1000');
    await deleteSession(calls, 'nope');

    expect(listSessions(calls).map((row) => row.id)).toEqual(['3000']);
    expect(await records.get('Quillory.session.1000')).toBeNull();
    expect(listSessions(await openCallStore(records)).map((row) => row.id)).toEqual(['3000']);
  });
});

describe('sessionTexts', () => {
  it('writes each call\'s entries as "speaker: text" lines by time, "" for a missing record', async () => {
    const late = call(1000, 2000, ['Where are we on SSO?', 'Shipping in May.']);
    await saveSession(calls, { ...late, entries: [...late.entries].reverse() });
    await saveSession(calls, call(3000, 4000));
    await records.write([['Quillory.session.3000', null]]);

    expect(await sessionTexts(calls)).toEqual([
      { meta: expect.objectContaining({ id: '3000' }), text: '' },
      { meta: expect.objectContaining({ id: '1000' }), text: 'Them: Where are we on SSO?\nYou: Shipping in May.' },
    ]);
  });
});

describe('a full store', () => {
  it.each([
    ['a new call', call(3000, 4000)],
    ['a second save of a stored call', { ...call(1000, 9000, ['Second version']), followUp: 'Hi all' }],
  ])('refuses %s: the save fails with the quota error and nothing changes', async (_case, saved) => {
    const logged = captureConsole();
    await saveSession(calls, call(1000, 2000, ['First version']));
    const before = await stored();
    const rows = listSessions(calls);
    records.refuseWrites();

    const failure = await saveSession(calls, saved).then(
      () => null,
      (error: unknown) => error,
    );
    expect(isQuotaError(failure)).toBe(true);
    expect(await stored()).toEqual(before);
    expect(listSessions(calls)).toEqual(rows);
    expect((await loadSession(calls, '1000'))?.title).toBe('First version');

    records.acceptWrites();
    await saveSession(calls, saved);
    expect(listSessions(calls)[0]?.id).toBe(saved.id);
    // The background merge of the first save may have met the refusal too, and says so.
    await mergeSoon(calls);
    for (const line of logged.lines()) expect(line).toMatch(/^Tidying the search index stopped; it goes on after the next save or start: .*quota/);
  });

  it('refuses a delete: the call stays listed and loadable', async () => {
    const logged = captureConsole();
    await saveSession(calls, call(1000, 2000));
    records.refuseWrites();

    await expect(deleteSession(calls, '1000')).rejects.toThrow(/quota/);
    expect(listSessions(calls).map((row) => row.id)).toEqual(['1000']);
    expect(await loadSession(calls, '1000')).not.toBeNull();
    await mergeSoon(calls);
    for (const line of logged.lines()) expect(line).toMatch(/^Tidying the search index stopped; it goes on after the next save or start: .*quota/);
  });
});
