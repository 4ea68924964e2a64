// The counts of calls and documents remembered outside the record store, and the warning of a
// start whose record store opened empty though they say it held some.
import { describe, expect, it, vi } from 'vitest';
import { createMemoryStorage } from '../../testing/memoryStorage';
import { HELD_COUNTS_KEY } from '../lib/storageKeys';
import { discardedStatus, readHeldCounts, rememberHeldCounts, type HeldCounts } from './heldCounts';

const EMPTY: HeldCounts = { calls: 0, documents: 0 };

describe('a start whose record store opens', () => {
  it.each<[string, HeldCounts | null, HeldCounts, string]>([
    ['empty though it held calls and documents', { calls: 315, documents: 5 }, EMPTY,
      "The browser discarded Quillory's saved calls and documents (315 saved calls and 5 documents) after it stopped unexpectedly; they could not be recovered."],
    ['empty though it held one call', { calls: 1, documents: 0 }, EMPTY,
      "The browser discarded Quillory's saved calls and documents (1 saved call) after it stopped unexpectedly; they could not be recovered."],
    ['empty though it held documents alone', { calls: 0, documents: 1_200 }, EMPTY,
      "The browser discarded Quillory's saved calls and documents (1,200 documents) after it stopped unexpectedly; they could not be recovered."],
    ['empty, as it was', EMPTY, EMPTY, ''],
    ['empty for the first time (nothing remembered)', null, EMPTY, ''],
    ['with fewer calls than remembered (another tab deleted some)', { calls: 315, documents: 5 }, { calls: 3, documents: 0 }, ''],
    ['with documents only', { calls: 315, documents: 5 }, { calls: 0, documents: 5 }, ''],
  ])('%s', (_case, remembered, now, status) => {
    expect(discardedStatus(remembered, now)).toBe(status);
  });
});

describe('the remembered counts', () => {
  it('read back what was remembered, and the last of several', () => {
    const storage = createMemoryStorage();
    rememberHeldCounts(storage, { calls: 2, documents: 1 });
    rememberHeldCounts(storage, { calls: 3, documents: 1 });
    expect(readHeldCounts(storage)).toEqual({ calls: 3, documents: 1 });
  });

  it.each(['', '{"calls":', 'null', '[]', '{"calls":-1,"documents":0}', '{"calls":"3","documents":0}', '{"calls":3}'])(
    'stored as %j, read as none, so no warning is made of it',
    (text) => {
      const storage = createMemoryStorage({ [HELD_COUNTS_KEY]: text });
      expect(readHeldCounts(storage)).toBeNull();
    },
  );

  it('a refused write keeps the counts before it and does not throw', () => {
    const storage = createMemoryStorage();
    rememberHeldCounts(storage, { calls: 4, documents: 0 });
    storage.refuseWrites();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(() => rememberHeldCounts(storage, { calls: 5, documents: 0 })).not.toThrow();
    expect(warn).toHaveBeenCalledOnce();
    warn.mockRestore();
    expect(readHeldCounts(storage)).toEqual({ calls: 4, documents: 0 });
  });
});
