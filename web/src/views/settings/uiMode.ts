// The presentation of the main window, kept under `quillory.uiMode`; anything but "advanced" is simple.

import type { UiMode } from '../../types';
import { readText } from '../../lib/storage';
import { UI_MODE_KEY } from '../../lib/storageKeys';

export function getUiMode(storage: Storage | null): UiMode {
  return readText(storage, UI_MODE_KEY) === 'advanced' ? 'advanced' : 'simple';
}

/** Throws when page storage refuses the write. */
export function setUiMode(storage: Storage | null, mode: UiMode): void {
  storage?.setItem(UI_MODE_KEY, mode);
}
