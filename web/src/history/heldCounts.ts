// How many saved calls and documents the record store held, remembered in page storage, which the
// browser keeps apart from the record store: a store it deleted and opened empty (as Chromium does
// when it finds its database damaged after a crash) is then told to the user instead of passing for
// a first start.
//
//   const status = discardedStatus(readHeldCounts(storage), { calls: 0, documents: 0 });
//   rememberHeldCounts(storage, { calls: calls.history.length, documents: listDocs(knowledge).length });

import { HELD_COUNTS_KEY } from '../lib/storageKeys';
import { readText } from '../lib/storage';
import { formatCount } from '../lib/formatCount';

export interface HeldCounts {
  calls: number;
  documents: number;
}

const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

/** The counts last remembered; null when none were, or what is stored cannot be read. */
export function readHeldCounts(storage: Storage | null): HeldCounts | null {
  const text = readText(storage, HELD_COUNTS_KEY);
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as Partial<HeldCounts> | null;
    return value !== null && isCount(value.calls) && isCount(value.documents) ? { calls: value.calls, documents: value.documents } : null;
  } catch {
    return null;
  }
}

/** A refused write keeps the counts before it, which can only make a later warning name too few. */
export function rememberHeldCounts(storage: Storage | null, counts: HeldCounts): void {
  try {
    storage?.setItem(HELD_COUNTS_KEY, JSON.stringify({ calls: counts.calls, documents: counts.documents }));
  } catch (error) {
    console.warn('How many calls the store holds could not be remembered:', error);
  }
}

const counted = (count: number, one: string, many: string) => `${formatCount(count)} ${count === 1 ? one : many}`;

/** What the status line says when the store opened empty though it held calls or documents; "" otherwise. */
export function discardedStatus(remembered: HeldCounts | null, now: HeldCounts): string {
  if (remembered === null || now.calls > 0 || now.documents > 0) return '';
  const lost = [
    remembered.calls > 0 ? counted(remembered.calls, 'saved call', 'saved calls') : '',
    remembered.documents > 0 ? counted(remembered.documents, 'document', 'documents') : '',
  ].filter((part) => part !== '');
  if (lost.length === 0) return '';
  return `The browser discarded Quillory's saved calls and documents (${lost.join(' and ')}) after it stopped unexpectedly; they could not be recovered.`;
}
