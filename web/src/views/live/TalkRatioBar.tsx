// The talk-ratio bar of the coach pane, with the nudge when the user dominates.

import type { TalkRatio } from './talkRatio';
import { percent } from './talkRatio';

export function TalkRatioBar({ ratio }: { ratio: TalkRatio }) {
  const you = percent(ratio.you);
  const them = percent(ratio.them);
  return (
    <div className={ratio.overTalking ? 'talk-ratio warn' : 'talk-ratio'}>
      <div className="tr-bar">
        <span className="tr-you" style={{ width: `${you}%` }} />
        <span className="tr-them" style={{ width: `${them}%` }} />
      </div>
      <div className="tr-labels">
        <span>You {you}%</span>
        {ratio.overTalking && <span className="tr-nudge">You're dominating — ask a question</span>}
        <span>Them {them}%</span>
      </div>
    </div>
  );
}
