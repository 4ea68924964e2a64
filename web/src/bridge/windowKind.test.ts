// Which window kind each query string gives.
import { describe, expect, it } from 'vitest';
import { windowKindOf } from './windowKind';

describe('windowKindOf', () => {
  it.each([
    ['?window=overlay', 'overlay'],
    ['?window=overlay&window=main', 'overlay'],
    ['?x=1&window=overlay', 'overlay'],
    ['', 'main'],
    ['?window=main', 'main'],
    ['?window=OVERLAY', 'main'],
    ['?window=overlay%20', 'main'],
    ['?window=main&window=overlay', 'main'],
    ['?Window=overlay', 'main'],
  ])('reads %j as the %s window', (search, kind) => {
    expect(windowKindOf(search)).toBe(kind);
  });
});
