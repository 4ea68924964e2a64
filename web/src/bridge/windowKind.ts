// Which view a window runs, from its own address: `?window=overlay` is the overlay, all else main;
// and whether the shell loaded the page again after its web process died (`restarted=1`).

export type WindowKind = 'overlay' | 'main';

/** Exact, case-sensitive match on the first `window` parameter of the query string. */
export function windowKindOf(search: string): WindowKind {
  return new URLSearchParams(search).get('window') === 'overlay' ? 'overlay' : 'main';
}

export function wasRestarted(search: string): boolean {
  return new URLSearchParams(search).get('restarted') === '1';
}
