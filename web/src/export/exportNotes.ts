// The two downloads of the summary view: the call notes as a Markdown file and as a PDF file.
//
//   await exportMarkdown(notes);   // rejects when the desktop shell could not save the file
//   await exportPdf(notes);        // loads jsPDF on first use; rejects when it cannot be loaded

import type { CallNotes } from './callNotes';
import { notesFileName } from './callNotes';
import { downloadBlob } from './download';
import { blobToBase64 } from '../bridge';
import { localDateTime } from './callNotes';
import { callNotesMarkdown } from './notesMarkdown';
import { helveticaCanShow, writeNotesPdf, type JsPdfConstructor } from './notesPdf';
import { PDF_FONT_FILE } from './pdfFontFile';

let jsPdfLoad: Promise<JsPdfConstructor> | null = null;

// A separate chunk, loaded by the first PDF export; a failed load is tried again next time.
function loadJsPdf(): Promise<JsPdfConstructor> {
  jsPdfLoad ??= import('jspdf').then(
    (module) => module.jsPDF,
    (error: unknown) => {
      jsPdfLoad = null;
      throw error;
    },
  );
  return jsPdfLoad;
}

export function exportMarkdown(notes: CallNotes): Promise<void> {
  return downloadBlob(new Blob([callNotesMarkdown(notes)], { type: 'text/markdown' }), notesFileName(notes, 'md'));
}

// Fetched only by notes that hold a character Helvetica cannot show; the file is part of the pages.
async function loadUnicodeFont(): Promise<string> {
  const address = new URL(`${import.meta.env.BASE_URL}${PDF_FONT_FILE.servedAt}`, window.location.href);
  const reply = await fetch(address);
  if (!reply.ok) throw new Error(`The font for names outside Western European letters could not be loaded (${reply.status})`);
  return blobToBase64(await reply.blob());
}

export async function exportPdf(notes: CallNotes): Promise<void> {
  const JsPdf = await loadJsPdf();
  const date = localDateTime(notes.startedAt);
  const needsFont = !helveticaCanShow(`${date}${notes.summary}${notes.transcript}`);
  const font = needsFont ? await loadUnicodeFont() : undefined;
  await downloadBlob(writeNotesPdf(JsPdf, notes, () => date, font).output('blob'), notesFileName(notes, 'pdf'));
}
