// The summary view's handlers: the follow-up e-mail (written, shown and stored with the call), its
// copy, the notes' two downloads and "＋ New call".
//
//   const summary = useSummary({ meeting, setStatus, services });
//   <SummaryView onDraftFollowUp={summary.runFollowUp} onExportPdf={summary.exportPdf} … />

import { useCallback } from 'react';
import type { MeetingController } from '../../meeting/useMeetingController';
import { errorMessage } from '../../lib/errorMessage';
import { buildCallNotes } from '../../export/callNotes';
import { STATUS_SAVED_NOW, notSavedStatus } from '../../meeting/callSave';
import { transcriptText } from '../../meeting/entries';
import type { SummaryServices } from './summaryServices';

export const STATUS_FOLLOW_UP_COPIED = 'Follow-up copied';

type MeetingState = Pick<
  MeetingController,
  | 'summaryText'
  | 'followUpText'
  | 'setFollowUpText'
  | 'setBusy'
  | 'liveEntries'
  | 'startTime'
  | 'mirrors'
  | 'callGeneration'
  | 'isCurrentCall'
  | 'saveCurrentSession'
  | 'unsaved'
  | 'clearCall'
>;

export interface SummaryArgs {
  meeting: MeetingState;
  setStatus: (status: string) => void;
  /** The follow-up task, the clipboard and the downloads. */
  services: SummaryServices;
}

export function useSummary({ meeting, setStatus, services }: SummaryArgs) {

  /** A reply for a call that is no longer on show is dropped rather than stored with another call. */
  const runFollowUp = useCallback(async () => {
    const transcript = transcriptText(meeting.liveEntries.current);
    if (transcript.trim() === '') return;
    const generation = meeting.callGeneration.current;
    meeting.setBusy('followup');
    try {
      const followUp = await services.draftFollowUp(
        transcript,
        meeting.mirrors.apiKey.current.trim(),
        meeting.mirrors.profileId.current,
      );
      if (!meeting.isCurrentCall(generation)) return;
      meeting.setFollowUpText(followUp);
      const wasUnsaved = meeting.unsaved;
      try {
        await meeting.saveCurrentSession(meeting.mirrors.summaryText.current, followUp);
      } catch (saveError) {
        setStatus(notSavedStatus(saveError));
        return;
      }
      if (wasUnsaved) setStatus(STATUS_SAVED_NOW);
    } catch (error) {
      if (meeting.isCurrentCall(generation)) setStatus(errorMessage(error));
    } finally {
      meeting.setBusy('none');
    }
  }, [meeting, services, setStatus]);

  const copyFollowUp = useCallback(() => {
    services.writeClipboard(meeting.followUpText).then(
      () => setStatus(STATUS_FOLLOW_UP_COPIED),
      () => undefined,
    );
  }, [services, meeting.followUpText, setStatus]);

  const callNotes = useCallback(
    () =>
      buildCallNotes({
        startedAt: meeting.startTime.current,
        summaryText: meeting.summaryText,
        followUpText: meeting.followUpText,
        entries: meeting.liveEntries.current,
      }),
    [meeting.startTime, meeting.summaryText, meeting.followUpText, meeting.liveEntries],
  );

  const exportMarkdown = useCallback(() => {
    services.exportMarkdown(callNotes()).catch((error: unknown) => {
      setStatus(`The Markdown file could not be written: ${errorMessage(error)}`);
    });
  }, [services, callNotes, setStatus]);

  const exportPdf = useCallback(() => {
    services.exportPdf(callNotes()).catch((error: unknown) => {
      setStatus(`The PDF could not be written: ${errorMessage(error)}`);
    });
  }, [services, callNotes, setStatus]);

  return { runFollowUp, copyFollowUp, exportMarkdown, exportPdf, newCall: meeting.clearCall };
}
