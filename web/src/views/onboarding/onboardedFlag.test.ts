import { describe, expect, it } from 'vitest';
import { createMemoryStorage } from '../../../testing/memoryStorage';
import { isOnboarded, markOnboarded } from './onboardedFlag';
import { ONBOARDED_KEY } from '../../lib/storageKeys';

describe('the onboarded flag', () => {
  it.each([
    ['"1"', '1', true],
    ['"true"', 'true', false],
    ['"0"', '0', false],
    ['an empty text', '', false],
    ['nothing', null, false],
  ])('holding %s counts as onboarded: %s', (_case, stored, onboarded) => {
    const storage = createMemoryStorage();
    if (stored !== null) storage.setItem(ONBOARDED_KEY, stored);
    expect(isOnboarded(storage)).toBe(onboarded);
  });

  it('is "1" once marked', () => {
    const storage = createMemoryStorage();
    markOnboarded(storage);
    expect(isOnboarded(storage)).toBe(true);
  });
});
