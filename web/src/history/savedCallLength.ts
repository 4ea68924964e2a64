// How long a saved call ran, as far as its record tells: a record keeps no duration, and its
// `endedAt` is the time of its latest save, which a later follow-up e-mail moves on by hours.
//
//   savedCallLength(record)   // seconds from the start to the last entry's arrival

import type { SavedCall } from '../types';

export function savedCallLength(call: Pick<SavedCall, 'startedAt' | 'entries'>): number {
  const lastArrival = Math.max(call.startedAt, ...call.entries.map((entry) => entry.t));
  return Math.floor((lastArrival - call.startedAt) / 1000);
}
