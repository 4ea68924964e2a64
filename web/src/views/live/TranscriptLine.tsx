// One transcript row: the speaker's pill and the text; the live pane and the summary view share it.

import { memo } from 'react';
import type { TranscriptEntry } from '../../types';

/** Entries never change once made, so a long transcript redraws only its new rows. */
export const TranscriptLine = memo(function TranscriptLine({ entry }: { entry: TranscriptEntry }) {
  return (
    <div className={entry.speaker === 'You' ? 'line you' : 'line them'}>
      <span className="who">{entry.speaker}</span>
      <span className="what">{entry.text}</span>
    </div>
  );
});
