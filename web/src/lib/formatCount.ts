// Counts as the pages' English texts write them, for every layer's status lines.

const numberFormat = new Intl.NumberFormat('en-US');

/** A count as the pages' English text writes it: 1,000. */
export function formatCount(count: number): string {
  return numberFormat.format(count);
}
