import { describe, expect, it } from 'vitest';
import { cleanOcrText } from './ocrText';

describe('cleanOcrText', () => {
  it.each([
    ['blanks and empty lines between two words', 'Hello  \n\n\n  world', 'Hello\n  world'],
    ['blanks at every line end', 'one \ntwo\t\nthree ', 'one\ntwo\nthree'],
    ['Windows line breaks', 'one\r\n\r\ntwo', 'one\ntwo'],
    ['white space around the whole text', '\n\n  Slide 3 \n', 'Slide 3'],
    ['only white space', ' \n \n', ''],
    ['no text at all', undefined, ''],
  ])('%s', (_case, recognised, held) => {
    expect(cleanOcrText(recognised)).toBe(held);
  });
});
