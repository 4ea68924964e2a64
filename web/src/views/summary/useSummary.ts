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

type MeetingState = Pick<MeetingController, 'call' | 'mirrors' | 'saveCurrentSession'>;

export interface SummaryArgs {
  meeting: MeetingState;
  setStatus: (status: string) => void;
  /** The follow-up task, the clipboard and the downloads. */
  services: SummaryServices;
}

export function useSummary({ meeting, setStatus, services }: SummaryArgs) {

  const { call, mirrors, saveCurrentSession } = meeting;

  /** A reply for a call that is no longer on show is dropped rather than stored with another call. */
  const runFollowUp = useCallback(async () => {
    const transcript = transcriptText(call.get().entries);
    if (transcript.trim() === '') return;
    const askedIn = call.current();
    call.perform({ type: 'taskStarted', task: 'followup' });
    try {
      const followUp = await services.draftFollowUp(transcript, mirrors.apiKey.current.trim(), mirrors.profileId.current);
      if (!call.isCurrent(askedIn)) return;
      call.perform({ type: 'showFollowUp', text: followUp, call: askedIn });
      const { unsaved: wasUnsaved, summaryText } = call.get();
      try {
        await saveCurrentSession(summaryText, followUp);
      } catch (saveError) {
        setStatus(notSavedStatus(saveError));
        return;
      }
      if (wasUnsaved) setStatus(STATUS_SAVED_NOW);
    } catch (error) {
      if (call.isCurrent(askedIn)) setStatus(errorMessage(error));
    } finally {
      call.perform({ type: 'taskEnded' });
    }
  }, [call, mirrors, saveCurrentSession, services, setStatus]);

  const copyFollowUp = useCallback(() => {
    services.writeClipboard(call.get().followUpText).then(
      () => setStatus(STATUS_FOLLOW_UP_COPIED),
      () => undefined,
    );
  }, [services, call, setStatus]);

  const callNotes = useCallback(() => {
    const { startTime, summaryText, followUpText, entries } = call.get();
    return buildCallNotes({ startedAt: startTime, summaryText, followUpText, entries });
  }, [call]);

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

  /** "＋ New call": back to an empty live view; stored calls, the call's id and its start stay. */
  const newCall = useCallback(() => {
    call.perform({ type: 'clear' });
    setStatus('');
  }, [call, setStatus]);

  return { runFollowUp, copyFollowUp, exportMarkdown, exportPdf, newCall };
}
