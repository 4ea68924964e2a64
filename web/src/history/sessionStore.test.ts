// The saved-call store over a page storage that can refuse writes like a full browser store.
import { beforeEach, describe, expect, it } from 'vitest';
import { createMemoryStorage, type MemoryStorage } from '../../testing/memoryStorage';
import { isQuotaError } from '../lib/storage';
import type { TranscriptEntry } from '../types';
import {
  SESSIONS_INDEX_KEY,
  deleteSession,
  listSessions,
  loadSession,
  saveSession,
  sessionTexts,
  sessionTitle,
  type SessionToSave,
} from './sessionStore';

const entry = (t: number, speaker: 'You' | 'Them', text: string): TranscriptEntry => ({ id: `${t}-abc123`, t, speaker, text });

function call(startedAt: number, endedAt: number, texts: string[] = ['Hello, thanks for joining.']): SessionToSave {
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

let storage: MemoryStorage;
beforeEach(() => {
  storage = createMemoryStorage();
});

describe('saveSession', () => {
  it('writes the record and its index row as compact JSON, members in order, titled from the entries', () => {
    const saved = saveSession(storage, call(1000, 5000, ['  ', 'Hi there']));

    expect(saved.title).toBe('Hi there');
    expect(storage.getItem('Quillory.session.1000')).toBe(
      '{"id":"1000","startedAt":1000,"endedAt":5000,"profileId":"sales","entries":[' +
        '{"id":"1000-abc123","t":1000,"speaker":"Them","text":"  "},{"id":"1001-abc123","t":1001,"speaker":"You","text":"Hi there"}],' +
        '"summary":"## Summary\\nShort.","followUp":"","title":"Hi there"}',
    );
    expect(storage.getItem(SESSIONS_INDEX_KEY)).toBe(
      '[{"id":"1000","startedAt":1000,"endedAt":5000,"profileId":"sales","title":"Hi there"}]',
    );
    expect(loadSession(storage, '1000')).toEqual(saved);
  });

  it('keeps a title the call already has', () => {
    expect(saveSession(storage, { ...call(1, 2), title: 'Board prep' }).title).toBe('Board prep');
  });

  it('replaces an earlier save of the same id and moves its row to the front', () => {
    saveSession(storage, call(1000, 2000));
    saveSession(storage, call(3000, 4000));
    saveSession(storage, { ...call(1000, 9000, ['Second save']), followUp: 'Dear team,' });

    expect(listSessions(storage).map((row) => [row.id, row.endedAt, row.title])).toEqual([
      ['1000', 9000, 'Second save'],
      ['3000', 4000, 'Hello, thanks for joining.'],
    ]);
    expect(loadSession(storage, '1000')).toMatchObject({ startedAt: 1000, followUp: 'Dear team,', title: 'Second save' });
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
  ])('is rebuilt from the stored calls when it is %s, latest save first', (_case, brokenIndex) => {
    saveSession(storage, call(1000, 8000, ['Older call, saved last']));
    saveSession(storage, call(3000, 4000, ['Newer call, saved first']));
    storage.setItem('Quillory.session.5000', 'garbage');
    storage.setItem('Quillory.profile', 'board');
    storage.setItem(SESSIONS_INDEX_KEY, brokenIndex);

    expect(listSessions(storage).map((row) => row.id)).toEqual(['1000', '3000']);
    expect(sessionTexts(storage).map((item) => item.text)).toEqual(['Them: Older call, saved last', 'Them: Newer call, saved first']);

    saveSession(storage, call(6000, 9000));
    expect(JSON.parse(storage.getItem(SESSIONS_INDEX_KEY)!).map((row: { id: string }) => row.id)).toEqual(['6000', '1000', '3000']);
  });

  it('lists nothing when there is neither an index nor any call', () => {
    storage.setItem('Quillory.profile', 'sales');
    expect(listSessions(storage)).toEqual([]);
  });
});

describe('loadSession', () => {
  it.each([
    ['absent', null],
    ['an empty text', ''],
    ['not JSON', '{"id":'],
    ['JSON that is no saved call', '"just text"'],
  ])('returns null when the record is %s', (_case, stored) => {
    if (stored !== null) storage.setItem('Quillory.session.42', stored);
    expect(loadSession(storage, '42')).toBeNull();
  });
});

describe('deleteSession', () => {
  it('removes the call and its row, and an unknown id changes nothing', () => {
    saveSession(storage, call(1000, 2000));
    saveSession(storage, call(3000, 4000));

    deleteSession(storage, '1000');
    deleteSession(storage, 'nope');

    expect(listSessions(storage).map((row) => row.id)).toEqual(['3000']);
    expect(storage.getItem('Quillory.session.1000')).toBeNull();
  });
});

describe('sessionTexts', () => {
  it('writes each call\'s entries as "speaker: text" lines in stored order, "" for a missing record', () => {
    saveSession(storage, call(1000, 2000, ['Where are we on SSO?', 'Shipping in May.']));
    saveSession(storage, call(3000, 4000));
    storage.removeItem('Quillory.session.3000');

    expect(sessionTexts(storage)).toEqual([
      { meta: expect.objectContaining({ id: '3000' }), text: '' },
      { meta: expect.objectContaining({ id: '1000' }), text: 'Them: Where are we on SSO?\nYou: Shipping in May.' },
    ]);
  });
});

describe('a full store', () => {
  it('refuses the record: the save fails with the quota error and nothing changes', () => {
    saveSession(storage, call(1000, 2000));
    const before = storage.snapshot();
    storage.refuseWrites();

    let failure: unknown = null;
    try {
      saveSession(storage, call(3000, 4000));
    } catch (error) {
      failure = error;
    }
    expect(isQuotaError(failure)).toBe(true);
    expect(storage.snapshot()).toEqual(before);
  });

  it('refuses only the index for a new call: the new record is removed again', () => {
    saveSession(storage, call(1000, 2000));
    const before = storage.snapshot();
    storage.refuseWrites((key) => key === SESSIONS_INDEX_KEY);

    expect(() => saveSession(storage, call(3000, 4000))).toThrow(/quota/);
    expect(storage.snapshot()).toEqual(before);
  });

  it('refuses only the index on a second save: the earlier record is put back', () => {
    saveSession(storage, call(1000, 2000, ['First version']));
    const before = storage.snapshot();
    storage.refuseWrites((key) => key === SESSIONS_INDEX_KEY);

    expect(() => saveSession(storage, { ...call(1000, 9000, ['Second version']), followUp: 'Hi all' })).toThrow(/quota/);
    expect(storage.snapshot()).toEqual(before);
    expect(loadSession(storage, '1000')?.title).toBe('First version');
  });

  it('refuses the index on a delete: the call stays listed and loadable', () => {
    saveSession(storage, call(1000, 2000));
    storage.refuseWrites((key) => key === SESSIONS_INDEX_KEY);

    expect(() => deleteSession(storage, '1000')).toThrow(/quota/);
    expect(listSessions(storage).map((row) => row.id)).toEqual(['1000']);
    expect(loadSession(storage, '1000')).not.toBeNull();
  });
});
