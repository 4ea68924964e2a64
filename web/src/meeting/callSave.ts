// Turning a call into a saved record: the snapshot taken when a call ends, and the save itself.
//
//   const saved = saveCall(services, snapshot, summary, '');   // null when there is nothing to save

import type { SavedSession, TranscriptEntry } from '../types';
import type { MeetingServices } from './services';

export interface CallSnapshot {
  id: string;
  startTime: number;
  profileId: string;
  entries: readonly TranscriptEntry[];
}

/** Stores the call under its own id; an empty transcript stores nothing. Storage errors are thrown. */
export function saveCall(
  services: Pick<MeetingServices, 'saveSession' | 'now'>,
  call: CallSnapshot,
  summary: string,
  followUp: string,
): SavedSession | null {
  if (call.entries.length === 0) return null;
  return services.saveSession({
    id: call.id,
    startedAt: call.startTime,
    endedAt: services.now(),
    profileId: call.profileId,
    entries: [...call.entries],
    summary,
    followUp,
    title: '',
  });
}
