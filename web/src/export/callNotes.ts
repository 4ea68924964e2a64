// The call notes that the Markdown and PDF exports write: what they hold and how their files are named.
//
//   const notes = buildCallNotes({ startedAt, summaryText, followUpText, entries });
//   notesFileName(notes, 'md');   // "call-notes-2026-03-01-14-05-09.md", the call's start in UTC

import type { TranscriptEntry } from '../types';
import { transcriptText } from '../meeting/entries';

export interface CallNotes {
  /** The call's start, ms since the epoch. */
  startedAt: number;
  /** The summary, with the follow-up e-mail under its own heading when there is one. */
  summary: string;
  transcript: string;
}

export interface CallOnShow {
  startedAt: number;
  summaryText: string;
  followUpText: string;
  entries: readonly TranscriptEntry[];
}

export const FOLLOW_UP_HEADING = '\n## Follow-up Email\n\n';

/** Built at the moment of an export, from the call as the window shows it then. */
export function buildCallNotes(call: CallOnShow): CallNotes {
  const followUp = call.followUpText === '' ? '' : FOLLOW_UP_HEADING + call.followUpText;
  return { startedAt: call.startedAt, summary: call.summaryText + followUp, transcript: transcriptText(call.entries) };
}

/** The moment in UTC as YYYY-MM-DD-HH-MM-SS, so a call's files sort by its start wherever they were made. */
export function fileStamp(moment: number | Date): string {
  return new Date(moment).toISOString().slice(0, 19).replace(/[:T]/g, '-');
}

/** Named by the call's start, not the export's time: exporting again gives the same name. */
export function notesFileName(notes: CallNotes, extension: 'md' | 'pdf'): string {
  return `call-notes-${fileStamp(notes.startedAt)}.${extension}`;
}

/** The user's usual local date and time, as the summary's head and the notes show the start. */
export function localDateTime(moment: number): string {
  return new Date(moment).toLocaleString();
}
