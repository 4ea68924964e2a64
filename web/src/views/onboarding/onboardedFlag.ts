// The flag that first-run onboarding is done, kept under `quillory.onboarded`; only "1" counts.

export const ONBOARDED_KEY = 'quillory.onboarded';

export function isOnboarded(storage: Storage | null): boolean {
  try {
    return storage?.getItem(ONBOARDED_KEY) === '1';
  } catch {
    return false;
  }
}

/** Throws when page storage refuses the write. */
export function markOnboarded(storage: Storage | null): void {
  storage?.setItem(ONBOARDED_KEY, '1');
}
