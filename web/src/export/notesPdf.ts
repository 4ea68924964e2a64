// The PDF form of the call notes: an A4 text document in Helvetica that runs onto as many pages as
// the transcript needs. A line with characters Helvetica cannot show (its encoding is Windows-1252:
// "Łukasz", Greek, Cyrillic) is drawn in the embedded Unicode font instead, when one is given.
// Characters neither font has (Chinese, Japanese, Korean, Devanagari, emoji, the full-width forms)
// are left out, each run of them marked "[…]" where it stood, so the reader sees that text is missing.
//
//   const doc = writeNotesPdf(jsPDF, notes, localDateTime, dejaVuBase64);   // jsPDF is handed in, so
//   doc.output('blob');                                                     // the pages load it on demand

import type { jsPDF } from 'jspdf';
import { localDateTime, type CallNotes } from './callNotes';

export type JsPdfConstructor = typeof jsPDF;

export const PDF_MARGIN = 48;
const DEFAULT_GAP = 6;
const HEADING_LINE = /^#{1,2} /;
const LEADING_HASHES = /^#+\s*/;
const UNICODE_FONT = 'DejaVuSans';
// The 27 characters Windows-1252 adds in 0x80-0x9F; with Latin-1 they are all Helvetica can show.
const WINDOWS_1252_EXTRAS = new Set('€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ');
// Narrow and thin spaces (the platform puts U+202F before "PM" in dates) print as a no-break space.
const NARROW_SPACES = /[\u2007\u2009\u202f]/g;

/** Stands where a run of characters the PDF's fonts cannot show was left out. */
const LEFT_OUT_MARK = '[…]';

function helveticaHas(char: string): boolean {
  const code = char.codePointAt(0)!;
  if (code > 0xff) return WINDOWS_1252_EXTRAS.has(char);
  return code < 0x80 || code >= 0xa0;
}

/** Whether the PDF standard font can show every character of the text. */
export function helveticaCanShow(text: string): boolean {
  for (const char of text.replace(NARROW_SPACES, '\u00a0')) if (!helveticaHas(char)) return false;
  return true;
}

/** The text with each run of characters `has` rejects replaced by the mark. */
function markLeftOut(text: string, has: (char: string) => boolean): string {
  let marked = '';
  let leftOut = false;
  for (const char of text) {
    if (has(char)) marked += char;
    else if (!leftOut) marked += LEFT_OUT_MARK;
    leftOut = !has(char);
  }
  return marked;
}

interface Block {
  text: string;
  size: number;
  bold?: boolean;
  gap?: number;
}

/**
 * Writes the notes into a new document; a line that would pass the bottom margin starts a page.
 * `unicodeFont` is the TrueType font (base64) for lines Helvetica cannot show; without it they are
 * drawn in Helvetica all the same.
 */
export function writeNotesPdf(
  JsPdf: JsPdfConstructor,
  notes: CallNotes,
  formatDate = localDateTime,
  unicodeFont?: string,
): jsPDF {
  const doc = new JsPdf({ unit: 'pt', format: 'a4' });
  const textWidth = doc.internal.pageSize.getWidth() - 2 * PDF_MARGIN;
  const bottom = doc.internal.pageSize.getHeight() - PDF_MARGIN;
  let y = PDF_MARGIN;
  const unicodeHas = unicodeFont === undefined ? null : addUnicodeFont(doc, unicodeFont);
  // A line Helvetica can show stays in Helvetica, also once its left-out characters are marked.
  const printable = (paragraph: string): { text: string; font: string } => {
    if (helveticaCanShow(paragraph)) return { text: paragraph, font: 'helvetica' };
    if (unicodeHas === null) return { text: markLeftOut(paragraph, helveticaHas), font: 'helvetica' };
    const text = markLeftOut(paragraph, unicodeHas);
    return { text, font: helveticaCanShow(text) ? 'helvetica' : UNICODE_FONT };
  };

  const write = ({ text, size, bold = false, gap = DEFAULT_GAP }: Block) => {
    for (const written of text.replace(NARROW_SPACES, '\u00a0').split('\n')) {
      const { text: paragraph, font } = printable(written);
      doc.setFont(font, bold ? 'bold' : 'normal');
      doc.setFontSize(size);
      const lines: string[] = doc.splitTextToSize(paragraph, textWidth);
      for (const line of lines.length === 0 ? [''] : lines) {
        if (y > bottom) {
          doc.addPage();
          y = PDF_MARGIN;
        }
        doc.text(line, PDF_MARGIN, y);
        y += size + 2;
      }
    }
    y += gap;
  };

  write({ text: 'Sales Call Notes', size: 20, bold: true });
  write({ text: formatDate(notes.startedAt), size: 10, gap: 14 });
  for (const line of (notes.summary === '' ? 'No summary.' : notes.summary).split('\n')) {
    const text = line.replace(LEADING_HASHES, '');
    write(HEADING_LINE.test(line) ? { text, size: 13, bold: true, gap: 4 } : { text, size: 10.5, gap: 3 });
  }
  write({ text: 'Full Transcript', size: 14, bold: true, gap: 8 });
  write({ text: notes.transcript === '' ? 'No transcript.' : notes.transcript, size: 10.5 });
  return doc;
}

/** Embeds the font and returns whether it has a glyph for a character. */
function addUnicodeFont(doc: jsPDF, unicodeFont: string): (char: string) => boolean {
  doc.addFileToVFS(`${UNICODE_FONT}.ttf`, unicodeFont);
  // One weight ships: headings that need it are drawn in the regular weight.
  doc.addFont(`${UNICODE_FONT}.ttf`, UNICODE_FONT, 'normal');
  doc.addFont(`${UNICODE_FONT}.ttf`, UNICODE_FONT, 'bold');
  doc.setFont(UNICODE_FONT, 'normal');
  const glyphs: Record<number, number> = doc.getFont().metadata.cmap.unicode.codeMap;
  // Glyph 0 is the font's "missing" box.
  return (char) => (glyphs[char.codePointAt(0)!] ?? 0) > 0;
}
