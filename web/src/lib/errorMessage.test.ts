// Messages for the status line: the platform's text when it has one, plain words when it is empty.
import { describe, expect, it } from 'vitest';
import { errorMessage } from './errorMessage';

describe('errorMessage', () => {
  it.each([
    ['the text of an error', new Error('disk on fire'), 'disk on fire'],
    ['a bare string', 'shell said no', 'shell said no'],
    ['a full store without text', new DOMException('', 'QuotaExceededError'), 'storage is full'],
    ['a storage failure without text', new DOMException('', 'UnknownError'), 'the storage failed (the disk may be full or unreadable)'],
    ['a named failure of no known kind', new DOMException(' ', 'WeirdError'), 'the platform reported WeirdError without saying why'],
    ['an error without text', new Error(''), 'the platform gave no reason'],
    ['nothing at all', undefined, 'the platform gave no reason'],
  ])('gives %s', (_case, error, text) => {
    expect(errorMessage(error)).toBe(text);
  });
});
