// The saved-call store over a real IndexedDB engine that can refuse writes like a full disk.
import { beforeEach, describe, expect, it } from 'vitest';
import { freshRecords, type TestRecords } from '../../testing/records';
import { isQuotaError } from '../lib/storage';
import type { TranscriptEntry } from '../types';
import {
  deleteSession,
  listSessions,
  loadSession,
  openCallStore,
  saveSession,
  sessionTexts,
  sessionTitle,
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

/** Everything under the history's keys, as stored. */
async function stored(): Promise<Array<[string, string]>> {
  return records.withPrefix('Quillory.session');
}

describe('saveSession', () => {
  it('writes the record and its index row as compact JSON, members in order, titled from the entries', async () => {
    const saved = await saveSession(calls, call(1000, 5000, ['  ', 'Hi there']));

    expect(saved.title).toBe('Hi there');
    expect(await records.get('Quillory.session.1000')).toBe(
      '{"id":"1000","startedAt":1000,"endedAt":5000,"profileId":"sales","entries":[' +
        '{"id":"1000-abc123","t":1000,"speaker":"Them","text":"  "},{"id":"1001-abc123","t":1001,"speaker":"You","text":"Hi there"}],' +
        '"summary":"## Summary\\nShort.","followUp":"","title":"Hi there"}',
    );
    expect(await records.get(CALLS_INDEX_KEY)).toBe(
      '[{"id":"1000","startedAt":1000,"endedAt":5000,"profileId":"sales","title":"Hi there"}]',
    );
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

describe('an index that cannot be read', () => {
  it.each([
    ['not JSON', '[{"id":"1"'],
    ['not a list', '{"id":"1000"}'],
    ['a list with a broken row', '[{"id":"3000"},7]'],
  ])('is rebuilt from the stored calls when it is %s, latest save first', async (_case, brokenIndex) => {
    await saveSession(calls, call(1000, 8000, ['Older call, saved last']));
    await saveSession(calls, call(3000, 4000, ['Newer call, saved first']));
    await records.write([
      ['Quillory.session.5000', 'garbage'],
      [CALLS_INDEX_KEY, brokenIndex],
    ]);

    const reopened = await openCallStore(records);
    expect(listSessions(reopened).map((row) => row.id)).toEqual(['1000', '3000']);
    expect((await sessionTexts(reopened)).map((item) => item.text)).toEqual([
      'Them: Older call, saved last',
      'Them: Newer call, saved first',
    ]);

    await saveSession(reopened, call(6000, 9000));
    expect(JSON.parse((await records.get(CALLS_INDEX_KEY))!).map((row: { id: string }) => row.id)).toEqual(['6000', '1000', '3000']);
  });

  it('lists nothing when there is neither an index nor any call', async () => {
    expect(listSessions(await openCallStore(records))).toEqual([]);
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
  });

  it('refuses a delete: the call stays listed and loadable', async () => {
    await saveSession(calls, call(1000, 2000));
    records.refuseWrites();

    await expect(deleteSession(calls, '1000')).rejects.toThrow(/quota/);
    expect(listSessions(calls).map((row) => row.id)).toEqual(['1000']);
    expect(await loadSession(calls, '1000')).not.toBeNull();
  });
});
