// The vocabulary prompt stays bounded and leaves out what is empty.
import { describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../types';
import { transcriptText } from './entries';
import { vocabularyPrompt } from './vocabulary';

const entry = (t: number, text: string): TranscriptEntry => ({ id: `${t}`, t, speaker: 'Them', text });

describe('vocabularyPrompt', () => {
  it('is absent with neither glossary nor transcript', () => {
    expect(vocabularyPrompt('', [])).toBeUndefined();
    expect(vocabularyPrompt('  \n ', [])).toBeUndefined();
  });

  it('a long glossary alone is cut to its last 780 characters', () => {
    const glossary = 'a'.repeat(500) + 'b'.repeat(500);
    expect(vocabularyPrompt(glossary, [])).toBe(glossary.slice(-780));
  });

  it('joins the trimmed glossary and the collapsed tail of the transcript with ". "', () => {
    const prompt = vocabularyPrompt('  Quillory, Acme ', [entry(1, 'Hello'), entry(2, 'there')]);
    expect(prompt).toBe('Quillory, Acme. Them: Hello Them: there');
  });

  it('takes only the last 260 characters of the transcript, white space collapsed', () => {
    const words = Array.from({ length: 100 }, (_, i) => `word${i}\n\t`).join(' ');
    const prompt = vocabularyPrompt('Glossary', [entry(1, words)])!;
    const collapsed = `Them: ${words}`.replace(/\s+/g, ' ').trim();
    expect(prompt).toBe(`Glossary. ${collapsed.slice(-260)}`);
    expect(prompt.endsWith('word99')).toBe(true);
  });

  it('read from the end gives the tail of the whole text form, also with white space at line edges', () => {
    const texts = ['  padded  ', '\n', 'x'.repeat(120), '', 'tab\tseparated\nlines', ' '.repeat(300), 'y'.repeat(90)];
    let list: TranscriptEntry[] = [];
    for (let n = 0; n < 40; n += 1) {
      // Every fifth entry arrived late: its time is before the one in front of it.
      list = [...list, entry(n % 5 === 4 ? n - 1.5 : n, texts[n % texts.length]!)];
      const whole = transcriptText(list).replace(/\s+/g, ' ').trim().slice(-260);
      expect(vocabularyPrompt('Acme', list)).toBe(whole === '' ? 'Acme' : `Acme. ${whole}`);
    }
  });

  it('never exceeds 780 characters however long both parts are', () => {
    const prompt = vocabularyPrompt('g'.repeat(2000), [entry(1, 'x'.repeat(5000))])!;
    expect(prompt).toHaveLength(780);
    expect(prompt.endsWith('x'.repeat(260))).toBe(true);
  });
});
