// What the windowed lists (the live transcript, the history) share: the size a list without layout
// draws at, so a hidden list or a page without a layout engine still draws its first rows.

import { observeElementRect, type Virtualizer } from '@tanstack/react-virtual';

/** A list without layout (hidden, or a page without a layout engine) draws as if this tall. */
const UNLAID_HEIGHT_PX = 800;

export function observeRectOrFallback<T extends Element>(
  instance: Virtualizer<T, Element>,
  report: (rect: { width: number; height: number }) => void,
) {
  return observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : { width: rect.width, height: UNLAID_HEIGHT_PX }));
}
