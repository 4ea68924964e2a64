// One transcript row: the speaker's pill and the text; the live pane and the summary view share it.

import type { TranscriptEntry } from '../../types';

export function TranscriptLine({ entry }: { entry: TranscriptEntry }) {
  return (
    <div className={entry.speaker === 'You' ? 'line you' : 'line them'}>
      <span className="who">{entry.speaker}</span>
      <span className="what">{entry.text}</span>
    </div>
  );
}
