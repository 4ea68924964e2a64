// The two downloads of the summary view: the call notes as a Markdown file and as a PDF file.
//
//   await exportMarkdown(notes);   // rejects when the desktop shell could not save the file
//   await exportPdf(notes);        // loads jsPDF on first use; rejects when it cannot be loaded

import type { CallNotes } from './callNotes';
import { notesFileName } from './callNotes';
import { downloadBlob } from './download';
import { callNotesMarkdown } from './notesMarkdown';
import { writeNotesPdf, type JsPdfConstructor } from './notesPdf';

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

export async function exportPdf(notes: CallNotes): Promise<void> {
  const JsPdf = await loadJsPdf();
  await downloadBlob(writeNotesPdf(JsPdf, notes).output('blob'), notesFileName(notes, 'pdf'));
}
