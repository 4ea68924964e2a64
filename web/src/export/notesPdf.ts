// The PDF form of the call notes: an A4 text document in Helvetica that runs onto as many pages as
// the transcript needs.
//
//   const doc = writeNotesPdf(jsPDF, notes);   // jsPDF is handed in, so the pages load it only on demand
//   doc.output('blob');

import type { jsPDF } from 'jspdf';
import { localDateTime, type CallNotes } from './callNotes';

export type JsPdfConstructor = typeof jsPDF;

export const PDF_MARGIN = 48;
const DEFAULT_GAP = 6;
const HEADING_LINE = /^#{1,2} /;
const LEADING_HASHES = /^#+\s*/;

interface Block {
  text: string;
  size: number;
  bold?: boolean;
  gap?: number;
}

/** Writes the notes into a new document; a line that would pass the bottom margin starts a page. */
export function writeNotesPdf(JsPdf: JsPdfConstructor, notes: CallNotes, formatDate = localDateTime): jsPDF {
  const doc = new JsPdf({ unit: 'pt', format: 'a4' });
  const textWidth = doc.internal.pageSize.getWidth() - 2 * PDF_MARGIN;
  const bottom = doc.internal.pageSize.getHeight() - PDF_MARGIN;
  let y = PDF_MARGIN;

  const write = ({ text, size, bold = false, gap = DEFAULT_GAP }: Block) => {
    doc.setFont('helvetica', bold ? 'bold' : 'normal');
    doc.setFontSize(size);
    const lines: string[] = doc.splitTextToSize(text, textWidth);
    for (const line of lines.length === 0 ? [''] : lines) {
      if (y > bottom) {
        doc.addPage();
        y = PDF_MARGIN;
      }
      doc.text(line, PDF_MARGIN, y);
      y += size + 2;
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
