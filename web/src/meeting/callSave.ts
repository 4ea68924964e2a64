// Turning a call into a saved record: the snapshot taken when a call ends, the save itself, and
// what the status line says when the save is refused.
//
//   const saved = await saveCall(services, snapshot, summary, '');   // null when there is nothing to save

import { isQuotaError } from '../lib/storage';
import { errorMessage } from '../lib/errorMessage';
import { isDiskFull } from '../lib/fullDisk';
import type { RecordChange } from '../lib/recordStore';
import type { SavedCall, TranscriptEntry } from '../types';
import type { MeetingServices } from './services';

export const STATUS_NOT_SAVED_FULL =
  'The call is not saved: storage is full. Delete old calls in the history or export the notes.';
export const STATUS_SAVED_NOW = 'The call is saved to history now.';

export interface CallSnapshot {
  id: string;
  startTime: number;
  profileId: string;
  entries: readonly TranscriptEntry[];
}

/** Stores the call under its own id; an empty transcript stores nothing. Storage errors reject. */
export async function saveCall(
  services: Pick<MeetingServices, 'saveSession' | 'now'>,
  call: CallSnapshot,
  summary: string,
  followUp: string,
  alongside: readonly RecordChange[] = [],
): Promise<SavedCall | null> {
  if (call.entries.length === 0) return null;
  return services.saveSession(
    {
      id: call.id,
      startedAt: call.startTime,
      endedAt: services.now(),
      profileId: call.profileId,
      entries: [...call.entries],
      summary,
      followUp,
      title: '',
    },
    alongside,
  );
}

/** The status line's words for a refused save: that the call is not saved, and why. */
export function notSavedStatus(error: unknown): string {
  if (isDiskFull(error) && error.room.disk) {
    return `The call is not saved: ${error.message}. Delete old calls in the history (✕) or make room on the disk, then press 💾 Save again.`;
  }
  if (isQuotaError(error) || isDiskFull(error)) return STATUS_NOT_SAVED_FULL;
  return `The call is not saved: ${errorMessage(error)}`;
}
