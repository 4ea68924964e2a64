// Tests of the word tokenizer.
import { describe, expect, it } from 'vitest';
import { STOP_WORDS, tokenize } from './tokenize';

describe('tokenize', () => {
  it.each([
    ['lower-cases and keeps repeats in text order', 'Price PRICE price', ['price', 'price', 'price']],
    ['splits on accented letters', 'café', ['caf']],
    ['splits on apostrophes, hyphens and underscores', "don't re-use snake_case", ['don', 're', 'use', 'snake', 'case']],
    ['keeps digits inside words', 'SKU42 costs 3.50', ['sku42', 'costs', '50']],
    ['drops single characters and stop words', 'I am a CEO of the x', ['am', 'ceo']],
    ['yields nothing for stop words, single letters and non-ASCII words only', 'the a é ü über ñ', ['ber']],
    ['yields nothing for an empty text', '', []],
  ])('%s', (_name, text, tokens) => {
    expect(tokenize(text)).toEqual(tokens);
  });

  it('knows the 76 stop words', () => {
    expect(STOP_WORDS).toHaveLength(76);
    expect(tokenize(STOP_WORDS.join(' '))).toEqual([]);
  });
});
