// Tests of the sentence-aligned chunker.
import { describe, expect, it } from 'vitest';
import { chunkText } from './chunkText';

const sentence = (letter: string, length: number) => `${letter.repeat(length - 1)}.`;

describe('chunkText', () => {
  it('collapses white space and numbers chunks after their source', () => {
    expect(chunkText('Notes', '  One\tfact.\n\nTwo  facts!  ')).toEqual([
      { id: 'Notes#0', source: 'Notes', text: 'One fact. Two facts!' },
    ]);
  });

  it('gives no chunks for white space alone', () => {
    expect(chunkText('Blank', ' \n\t\u00a0\u2003 ')).toEqual([]);
  });

  it('joins two 300-character sentences under the limit 700 but not under 600', () => {
    const text = `${sentence('a', 300)} ${sentence('b', 300)}`;
    expect(chunkText('S', text, 700).map((c) => c.text.length)).toEqual([601]);
    expect(chunkText('S', text, 600).map((c) => c.text.length)).toEqual([300, 300]);
  });

  it('keeps a sentence longer than the limit whole, apart from its neighbours', () => {
    const text = `Short one. ${sentence('x', 50)} Short two.`;
    expect(chunkText('S', text, 20).map((c) => c.text)).toEqual(['Short one.', sentence('x', 50), 'Short two.']);
  });

  it('ends sentences only at a blank after . ! or ?', () => {
    // "3.5" has no blank after its point; "e.g." followed by a blank does end a sentence.
    const chunks = chunkText('S', 'Version 3.5 ships. Fast, e.g. today? Yes!', 12);
    expect(chunks.map((c) => c.text)).toEqual(['Version 3.5 ships.', 'Fast, e.g.', 'today? Yes!']);
    expect(chunks.map((c) => c.id)).toEqual(['S#0', 'S#1', 'S#2']);
  });
});
