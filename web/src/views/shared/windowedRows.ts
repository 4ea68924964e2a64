// What the windowed lists (the live transcript, the history) share: a virtualizer over a scrolling
// element that keeps only the rows in and near view in the page, and the size a list without
// layout draws at, so a hidden list or a page without a layout engine still draws its first rows.
//
//   const rows = useWindowedRows(items.length, scroller, rowKey, { estimatePx: 34, gapPx: 10, overscan: 8 });

import type { MutableRefObject } from 'react';
import { observeElementRect, useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';

/** A list without layout (hidden, or a page without a layout engine) draws as if this tall. */
const UNLAID_HEIGHT_PX = 800;

function observeRectOrFallback(instance: Virtualizer<HTMLDivElement, Element>, report: (rect: { width: number; height: number }) => void) {
  return observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : { width: rect.width, height: UNLAID_HEIGHT_PX }));
}

export interface RowSizes {
  /** A row's height before it is measured. */
  estimatePx: number;
  gapPx: number;
  /** Rows drawn beyond each end of the view. */
  overscan: number;
}

/** Rows are measured as they show (texts wrap to different heights); keep `rowKey` the same for the list's life. */
export function useWindowedRows(
  count: number,
  scroller: MutableRefObject<HTMLDivElement | null>,
  rowKey: (index: number) => string,
  sizes: RowSizes,
) {
  return useVirtualizer({
    count,
    getScrollElement: () => scroller.current,
    estimateSize: () => sizes.estimatePx,
    getItemKey: rowKey,
    gap: sizes.gapPx,
    overscan: sizes.overscan,
    observeElementRect: observeRectOrFallback,
  });
}
