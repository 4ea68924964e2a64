// The coach pane: the Auto switch, screen reading, catch-up and answer buttons, the talk ratio and
// the answer, catch-up and coach cards. Replies are model text and are shown only as text.

import type { BusyState, TranscriptEntry } from '../../types';
import { talkRatio } from './talkRatio';
import { TalkRatioBar } from './TalkRatioBar';

export interface CoachPaneProps {
  entries: readonly TranscriptEntry[];
  recording: boolean;
  busy: BusyState;
  autoCoach: boolean;
  onAutoCoachChange: (on: boolean) => void;
  coachText: string;
  answerText: string;
  catchupText: string;
  answerSources: readonly string[];
  screenText: string;
  readingScreen: boolean;
  onReadScreen?: () => void;
  onCatchUp?: () => void;
  onAnswer?: () => void;
}

function screenLabel(readingScreen: boolean, screenText: string): string {
  if (readingScreen) return 'Reading…';
  return screenText !== '' ? '👁 Screen ✓' : '👁 Read screen';
}

export function CoachPane(props: CoachPaneProps) {
  const { entries, busy, coachText, answerText, catchupText, answerSources } = props;
  const ratio = talkRatio(entries);
  const tasksBlocked = busy !== 'none' || entries.length === 0;
  const showRatio = props.recording && (ratio.youWords > 0 || ratio.themWords > 0);
  const nothingYet = coachText === '' && answerText === '' && catchupText === '';
  return (
    <section className="pane coach">
      <div className="coach-head">
        <h2 className="pane-head">Coach</h2>
        <label className="toggle">
          <input
            type="checkbox"
            checked={props.autoCoach}
            onChange={(event) => props.onAutoCoachChange(event.target.checked)}
          />
          Auto
        </label>
        <span className="coach-actions">
          <button
            className="btn small"
            title="Capture on-screen text for the next answer"
            disabled={props.readingScreen}
            onClick={props.onReadScreen}
          >
            {screenLabel(props.readingScreen, props.screenText)}
          </button>
          <button className="btn small" title="Ctrl+U" disabled={tasksBlocked} onClick={props.onCatchUp}>
            Catch me up
          </button>
          <button className="btn small primary" title="Ctrl+Enter" disabled={tasksBlocked} onClick={props.onAnswer}>
            Answer ⏎
          </button>
        </span>
      </div>
      {showRatio && <TalkRatioBar ratio={ratio} />}
      <div className="scroll">
        {answerText !== '' && (
          <div className="card answer">
            <div className="card-label">Answer</div>
            <div>{answerText}</div>
            {answerSources.length > 0 && <div className="sources">Grounded in: {answerSources.join(', ')}</div>}
          </div>
        )}
        {catchupText !== '' && (
          <div className="card catchup">
            <div className="card-label">Catch-up</div>
            <div className="pre">{catchupText}</div>
          </div>
        )}
        {coachText !== '' && (
          <div className="card suggestion">
            <div className="card-label">Coach</div>
            <div className="pre">{coachText}</div>
          </div>
        )}
        {nothingYet && <div className="empty">Suggestions, answers (Ctrl+Enter), and catch-ups appear here.</div>}
      </div>
    </section>
  );
}
