// A key is needed exactly when Groq serves either chat or speech.
import { describe, expect, it } from 'vitest';
import { keyRequired, missingKey } from './keyRule';

describe('key rule', () => {
  it.each([
    ['groq', 'groq', true],
    ['groq', 'local', true],
    ['groq', 'proxy', true],
    ['ollama', 'groq', true],
    ['proxy', 'groq', true],
    ['ollama', 'local', false],
    ['ollama', 'proxy', false],
    ['proxy', 'local', false],
    ['proxy', 'proxy', false],
  ])('chat %s with speech %s needs a key: %s', (llm, stt, needed) => {
    expect(keyRequired(llm, stt)).toBe(needed);
    expect(missingKey('', llm, stt)).toBe(needed);
  });

  it('a key of blanks counts as none; any other text is a key', () => {
    expect(missingKey('   \t', 'groq', 'groq')).toBe(true);
    expect(missingKey(' gsk_x ', 'groq', 'groq')).toBe(false);
  });
});
