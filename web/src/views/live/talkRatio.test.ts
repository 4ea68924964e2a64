// Talk ratio and the call clock's text.
import { describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../../types';
import { percent, talkRatio, wordCount } from './talkRatio';
import { timerText } from './timerText';

const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');
const entry = (speaker: 'You' | 'Them', text: string): TranscriptEntry => ({ id: text, t: 0, speaker, text });

describe('talkRatio', () => {
  it('counts words at runs of white space', () => {
    expect(wordCount('  one\ttwo \n three  ')).toBe(3);
    expect(wordCount('   ')).toBe(0);
  });

  it('is all zero before the first word', () => {
    expect(talkRatio([])).toEqual({ you: 0, them: 0, youWords: 0, themWords: 0, overTalking: false });
  });

  it.each([
    ['below 40 words never warns, even all You', 39, 0, false],
    ['a You share of exactly 0.65 does not warn', 26, 14, false],
    ['above 0.65 with 40 words warns', 27, 13, true],
  ])('%s', (_name, you, them, warns) => {
    const ratio = talkRatio([entry('You', words(you)), entry('Them', words(them))]);
    expect(ratio.youWords).toBe(you);
    expect(ratio.themWords).toBe(them);
    expect(ratio.overTalking).toBe(warns);
  });

  it('counts a growing list and a list put in its place alike', () => {
    const grown = [entry('You', words(3)), entry('Them', words(2))];
    expect(talkRatio(grown).youWords).toBe(3);
    expect(talkRatio([...grown, entry('You', words(4))])).toMatchObject({ youWords: 7, themWords: 2 });
    expect(talkRatio([entry('Them', words(5))])).toMatchObject({ youWords: 0, themWords: 5 });
  });

  it('rounds each share on its own, so the two may not add up to 100', () => {
    const ratio = talkRatio([entry('You', words(1)), entry('Them', words(1)), entry('Them', words(1)), entry('You', words(5))]);
    expect([percent(ratio.you), percent(ratio.them)]).toEqual([75, 25]);
    const thirds = talkRatio([entry('You', words(1)), entry('Them', words(2))]);
    expect(percent(thirds.you) + percent(thirds.them)).toBe(100);
    expect(percent(0.125)).toBe(13);
    expect(percent(0.005)).toBe(1);
  });
});

describe('timerText', () => {
  it.each([
    [0, '00:00'],
    [425, '07:05'],
    [5999, '99:59'],
    [6000, '100:00'],
  ])('%i seconds read %s', (seconds, text) => {
    expect(timerText(seconds)).toBe(text);
  });
});
