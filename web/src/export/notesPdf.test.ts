// The PDF notes written by the real jsPDF: where each line lands, which lines are headings, and
// how a long transcript runs onto further pages.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { jsPDF } from 'jspdf';
import { describe, expect, it } from 'vitest';
import type { CallNotes } from './callNotes';
import { writeNotesPdf, type JsPdfConstructor } from './notesPdf';
import { PDF_FONT_FILE } from './pdfFontFile';

interface Drawn {
  line: string;
  y: number;
  page: number;
  size: number;
  bold: boolean;
  font: string;
}

/** jsPDF whose documents note every line they draw. */
function recordingJsPdf(drawn: Drawn[]): JsPdfConstructor {
  return function (options: ConstructorParameters<typeof jsPDF>[0]) {
    const doc = new jsPDF(options);
    const draw = doc.text.bind(doc);
    doc.text = ((line: string, x: number, y: number) => {
      expect(x).toBe(48);
      const page = doc.getCurrentPageInfo().pageNumber;
      drawn.push({ line, y, page, size: doc.getFontSize(), bold: doc.getFont().fontStyle === 'bold', font: doc.getFont().fontName });
      return draw(line, x, y);
    }) as typeof doc.text;
    return doc;
  } as unknown as JsPdfConstructor;
}

function write(notes: Partial<CallNotes>, unicodeFont?: string) {
  const drawn: Drawn[] = [];
  const full = { startedAt: 0, summary: '', transcript: '', ...notes };
  const doc = writeNotesPdf(recordingJsPdf(drawn), full, () => 'the date', unicodeFont);
  return { doc, drawn };
}

const DEJAVU = readFileSync(PDF_FONT_FILE.copiedFrom).toString('base64');

/** The text a PDF reader extracts from the document. */
function extractedText(doc: jsPDF): string {
  // Without poppler-data it warns on stderr of the unknown Adobe-Identity-H collection; the text comes out all the same.
  return execFileSync('pdftotext', ['-enc', 'UTF-8', '-', '-'], {
    input: Buffer.from(doc.output('arraybuffer')),
    stdio: ['pipe', 'pipe', 'pipe'],
  }).toString();
}

describe('writeNotesPdf', () => {
  it('prints one and two hashes as headings, and any other line as body text without its hashes', () => {
    const { drawn } = write({ summary: '# Recap\n## Follow-up Email\n### Detail\n#tag\n\nplain' });
    const summaryLines = drawn.slice(2, 8).map(({ line, size, bold }) => [line, size, bold]);
    expect(summaryLines).toEqual([
      ['Recap', 13, true],
      ['Follow-up Email', 13, true],
      ['Detail', 10.5, false],
      ['tag', 10.5, false],
      ['', 10.5, false],
      ['plain', 10.5, false],
    ]);
    // Title 20 + 2 + gap 6; date 10 + 2 + gap 14; headings 13 + 2 + gap 4; body 10.5 + 2 + gap 3.
    expect(drawn.slice(0, 8).map(({ y }) => y)).toEqual([48, 76, 102, 121, 140, 155.5, 171, 186.5]);
  });

  it('says so when there is no summary and no transcript', () => {
    const { doc, drawn } = write({});
    expect(drawn.map(({ line }) => line)).toEqual(['Sales Call Notes', 'the date', 'No summary.', 'Full Transcript', 'No transcript.']);
    expect(doc.output()).toContain('(No transcript.) Tj');
  });

  it('runs a long transcript onto new pages, each starting at the top margin', () => {
    const transcript = Array.from({ length: 150 }, (_, i) => `${i % 2 ? 'Them' : 'You'}: line number ${i}`).join('\n');
    const { doc, drawn } = write({ summary: 'Recap', transcript });
    expect(doc.getNumberOfPages()).toBe(3);
    expect(drawn.every(({ y }) => y <= 841.89 - 48)).toBe(true);
    const firstOnEachPage = [2, 3].map((page) => drawn.find((line) => line.page === page)?.y);
    expect(firstOnEachPage).toEqual([48, 48]);
    expect(drawn.at(-1)?.line).toBe('Them: line number 149');
  });

  it('wraps a line wider than the page between the margins', () => {
    const { drawn } = write({ transcript: `You: ${'pricing and discounts '.repeat(40)}` });
    const transcriptLines = drawn.slice(drawn.findIndex(({ line }) => line === 'Full Transcript') + 1);
    expect(transcriptLines.length).toBeGreaterThan(2);
    expect(transcriptLines.map(({ line }) => line).join(' ').replace(/\s+/g, ' ').trim()).toBe(
      `You: ${'pricing and discounts '.repeat(40)}`.trim(),
    );
  });

  describe('names outside Western European letters', () => {
    const transcript = [
      'Them: Łukasz Dvořák and Michał Wiśniewski joined.',
      'You: Καλημέρα, Γιώργο. Привет, Наталья!',
      'You: Café — “quoted” for €5…',
    ].join('\n');

    it('print as written, in the embedded font only where Helvetica cannot show them', () => {
      const { doc, drawn } = write({ summary: '# Żaneta’s recap\nplain', transcript }, DEJAVU);
      const text = extractedText(doc);
      for (const line of transcript.split('\n')) expect(text).toContain(line);
      expect(text).toContain('Żaneta’s recap');
      expect(drawn.map(({ line, font }) => [line.slice(0, 12), font])).toEqual([
        ['Sales Call N', 'helvetica'],
        ['the date', 'helvetica'],
        ['Żaneta’s rec', 'DejaVuSans'],
        ['plain', 'helvetica'],
        ['Full Transcr', 'helvetica'],
        ['Them: Łukasz', 'DejaVuSans'],
        ['You: Καλημέρ', 'DejaVuSans'],
        ['You: Café — ', 'helvetica'],
      ]);
    });

    it.each([
      ['Chinese', 'Them: 会议纪要 at noon', 'Them: […] at noon', 'helvetica'],
      ['Japanese and Korean', 'You: 会議の議事録 and 회의록', 'You: […] and […]', 'helvetica'],
      ['Devanagari with its vowel signs', 'You: नमस्ते, Priya', 'You: […], Priya', 'helvetica'],
      ['the full-width plus', 'You: ＋ New call', 'You: […] New call', 'helvetica'],
      ['emoji, where a heart the font has stays', 'Them: Great 👍🎉 ❤️', 'Them: Great […] ❤️', 'DejaVuSans'],
      ['a line mixing them with Polish and Russian', 'You: Żółć, 会议 и Привет', 'You: Żółć, […] и Привет', 'DejaVuSans'],
    ])('leave out %s that no font here has, with a mark where the text stood', (_script, line, printed, font) => {
      const { doc, drawn } = write({ transcript: line }, DEJAVU);
      expect(drawn.at(-1)).toMatchObject({ line: printed, font });
      expect(extractedText(doc)).toContain(printed);
    });

    it('leave a mark for each run Helvetica cannot show when no Unicode font is given', () => {
      const { drawn } = write({ transcript: 'Them: Łukasz said 会议纪要.' });
      expect(drawn.at(-1)).toMatchObject({ line: 'Them: […]ukasz said […].', font: 'helvetica' });
    });

    it('keep the layout of Helvetica text', () => {
      const notes = { summary: '# Recap\nplain', transcript };
      expect(write(notes, DEJAVU).drawn.map(({ y }) => y)).toEqual(write(notes).drawn.map(({ y }) => y));
    });
  });
});
