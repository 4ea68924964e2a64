import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { useHistory } from './useHistory';
import { callStoreOf } from '../../history/callStore';
import { freshRecords } from '../../../testing/records';

afterEach(cleanup);

it('shows nothing of an indexing that ends after the window part has gone', async () => {
  const calls = callStoreOf(freshRecords(), []);
  let finish: () => void = () => undefined;
  const checked = new Promise<void>((resolve) => (finish = resolve));
  calls.indexing = { checked, built: checked };
  const setStatus = vi.fn();
  const perform = vi.fn();
  const meeting = { call: { perform, get: () => ({ recording: false }) } } as unknown as Parameters<typeof useHistory>[0]['meeting'];
  const { unmount } = renderHook(() => useHistory({ calls, meeting, setProfileId: () => undefined, setStatus }));
  unmount();
  finish();
  await checked;
  await Promise.resolve();
  expect(setStatus).not.toHaveBeenCalled();
  expect(perform).not.toHaveBeenCalled();
});
