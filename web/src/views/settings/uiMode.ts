// The presentation of the main window, kept under `quillory.uiMode`; anything but "advanced" is simple.

import type { UiMode } from '../../types';

export const UI_MODE_KEY = 'quillory.uiMode';

export function getUiMode(storage: Storage | null): UiMode {
  try {
    return storage?.getItem(UI_MODE_KEY) === 'advanced' ? 'advanced' : 'simple';
  } catch {
    return 'simple';
  }
}

/** Throws when page storage refuses the write. */
export function setUiMode(storage: Storage | null, mode: UiMode): void {
  storage?.setItem(UI_MODE_KEY, mode);
}
