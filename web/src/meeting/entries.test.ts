// Transcript entries: ids, ordering by arrival time, and the text form every task reads.
import { describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../types';
import { TimeOrder, entryId, makeEntry, recentQuery, sortEntries, transcriptText } from './entries';

const at = (t: number, speaker: 'You' | 'Them', text: string, id = `${t}`): TranscriptEntry => ({ id, t, speaker, text });

describe('entries', () => {
  it('ids are the creation time, a dash and up to six base-36 characters of the random fraction', () => {
    expect(entryId({ now: () => 1700000000123, random: () => 0.123456789 })).toBe(
      `1700000000123-${(0.123456789).toString(36).slice(2, 8)}`,
    );
    expect(entryId({ now: () => 5, random: () => 0.5 })).toBe('5-i');
    expect(entryId({ now: () => 5, random: () => 0 })).toBe('5-');
  });

  it('a new entry carries the trimmed text and the time it was made', () => {
    const entry = makeEntry('Them', '  hello there \n', { now: () => 42, random: () => 0.5 });
    expect(entry).toEqual({ id: '42-i', t: 42, speaker: 'Them', text: 'hello there' });
  });

  it('sorting by time keeps the list order of equal times and leaves the list untouched', () => {
    const list = [at(3, 'You', 'c'), at(1, 'Them', 'a', 'first'), at(1, 'You', 'b', 'second')];
    expect(sortEntries(list).map((e) => e.id)).toEqual(['first', 'second', '3']);
    expect(list.map((e) => e.id)).toEqual(['3', 'first', 'second']);
  });

  it.each([
    ['in order', [1, 2, 3, 4]],
    ['one late arrival', [1, 3, 4, 2]],
    ['equal times', [2, 2, 1, 2, 1]],
    ['reversed', [5, 4, 3, 2, 1]],
  ])('the time order of a list grown one append at a time is the sorted list (%s)', (_name, times) => {
    const order = new TimeOrder();
    let list: TranscriptEntry[] = [];
    times.forEach((t, n) => {
      list = [...list, at(t, 'You', `${n}`, `${n}`)];
      expect(order.of(list)).toEqual(sortEntries(list));
    });
  });

  it('the time order starts afresh for a list that does not continue the last one', () => {
    const order = new TimeOrder();
    const first = [at(2, 'You', 'a'), at(1, 'Them', 'b')];
    order.of(first);
    const other = [at(9, 'You', 'c'), at(1, 'Them', 'b'), at(3, 'You', 'd')];
    expect(order.of(other)).toEqual(sortEntries(other));
    expect(order.of([])).toEqual([]);
    expect(order.of(first)).toEqual(sortEntries(first));
  });

  it('the text form is one "Speaker: text" line per entry in time order, no trailing break', () => {
    expect(transcriptText([])).toBe('');
    expect(transcriptText([at(2, 'You', 'Fine.'), at(1, 'Them', 'How are you?')])).toBe(
      'Them: How are you?\nYou: Fine.',
    );
  });

  it('the recent query joins the last three texts in list order', () => {
    const list = [at(1, 'You', 'one'), at(2, 'Them', 'two'), at(3, 'You', 'three'), at(4, 'Them', 'four')];
    expect(recentQuery(list)).toBe('two three four');
    expect(recentQuery([])).toBe('');
  });
});
