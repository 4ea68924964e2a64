// What the summary view's handlers need of the rest of the pages, as one object so tests pass fakes:
// the follow-up task, the clipboard and the two downloads.

import type { CallNotes } from '../../export/callNotes';

export interface SummaryServices {
  draftFollowUp(transcript: string, key: string, profileId: string): Promise<string>;
  writeClipboard(text: string): Promise<void>;
  exportMarkdown(notes: CallNotes): Promise<void>;
  exportPdf(notes: CallNotes): Promise<void>;
}
