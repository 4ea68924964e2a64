// The post-call view: the summary, the action items, the follow-up e-mail and the full transcript,
// with the notes' downloads and "＋ New call" in its head.
//
// The action-item card's content belongs to the action items; MainApp hands it in as `actionItems`.

import type { ReactNode } from 'react';
import type { BusyState, TranscriptEntry } from '../../types';
import { localDateTime } from '../../export/callNotes';
import { sortEntries } from '../../meeting/entries';
import { TranscriptLine } from '../live/TranscriptLine';
import { callLengthText } from './callLengthText';

export interface SummaryViewProps {
  summaryText: string;
  followUpText: string;
  entries: readonly TranscriptEntry[];
  /** The call's start, ms since the epoch. */
  startTime: number;
  elapsedSec: number;
  busy: BusyState;
  actionItems?: ReactNode;
  onExportMarkdown: () => void;
  onExportPdf: () => void;
  onNewCall: () => void;
  onDraftFollowUp: () => void;
  onCopyFollowUp: () => void;
  /** The store refused this call: it is held only on screen until a save lands. */
  unsaved?: boolean;
  onSaveAgain?: () => void;
}

export function SummaryView(props: SummaryViewProps) {
  const { followUpText, entries } = props;
  return (
    <main className="summary-view">
      <div className="sv-head">
        <div>
          <h1>Call summary</h1>
          <div className="sv-meta">
            {localDateTime(props.startTime)} · {callLengthText(props.elapsedSec)}
          </div>
        </div>
        <div className="sv-top-actions">
          {props.unsaved && (
            <button className="btn small" disabled={props.busy !== 'none'} onClick={props.onSaveAgain}>
              💾 Save again
            </button>
          )}
          <button className="btn small" onClick={props.onExportMarkdown}>
            ⬇ Markdown
          </button>
          <button className="btn small" onClick={props.onExportPdf}>
            ⬇ PDF
          </button>
          <button className="btn small primary" onClick={props.onNewCall}>
            ＋ New call
          </button>
        </div>
      </div>
      <div className="sv-grid">
        <div className="sv-col">
          <section className="sv-card">
            <div className="card-label">Summary & minutes</div>
            <pre className="sv-pre">{props.summaryText}</pre>
          </section>
          <section className="sv-card">
            <div className="card-label">Action items</div>
            {props.actionItems}
          </section>
        </div>
        <div className="sv-col">
          <section className="sv-card">
            <div className="card-label">Follow-up email</div>
            {followUpText === '' ? (
              <button className="btn small" disabled={props.busy !== 'none'} onClick={props.onDraftFollowUp}>
                ✉ Draft follow-up email
              </button>
            ) : (
              <>
                <pre className="sv-pre">{followUpText}</pre>
                <button className="btn small" onClick={props.onCopyFollowUp}>
                  📋 Copy
                </button>
              </>
            )}
          </section>
          {/* Keyed by the call, so another call's transcript comes up folded. */}
          <details className="sv-card sv-transcript" key={props.startTime}>
            <summary>Full transcript ({entries.length} lines)</summary>
            <div className="sv-tlist">
              {sortEntries(entries).map((entry) => (
                <TranscriptLine key={entry.id} entry={entry} />
              ))}
            </div>
          </details>
        </div>
      </div>
    </main>
  );
}
