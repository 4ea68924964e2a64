// The flag that first-run onboarding is done, kept under `quillory.onboarded`; only "1" counts.

import { readText } from '../../lib/storage';
import { ONBOARDED_KEY } from '../../lib/storageKeys';

export function isOnboarded(storage: Storage | null): boolean {
  return readText(storage, ONBOARDED_KEY) === '1';
}

/** Throws when page storage refuses the write. */
export function markOnboarded(storage: Storage | null): void {
  storage?.setItem(ONBOARDED_KEY, '1');
}
