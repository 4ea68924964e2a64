// What the summary view's handlers need of the rest of the pages, as one object so tests pass fakes:
// the follow-up task, the clipboard and the two downloads.

import { findProfile } from '../../assistant/profiles';
import { draftFollowUp } from '../../assistant/tasks';
import type { CallNotes } from '../../export/callNotes';
import { exportMarkdown, exportPdf } from '../../export/exportNotes';

export interface SummaryServices {
  draftFollowUp(transcript: string, key: string, profileId: string): Promise<string>;
  writeClipboard(text: string): Promise<void>;
  exportMarkdown(notes: CallNotes): Promise<void>;
  exportPdf(notes: CallNotes): Promise<void>;
}

export function pageSummaryServices(): SummaryServices {
  return {
    draftFollowUp: (transcript, key, profileId) => draftFollowUp(transcript, key, findProfile(profileId)),
    // A page without a clipboard refuses the text like a clipboard that says no.
    writeClipboard: async (text) => navigator.clipboard.writeText(text),
    exportMarkdown,
    exportPdf,
  };
}
