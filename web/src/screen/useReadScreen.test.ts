import { act, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { STATUS_NO_SCREEN_TEXT, STATUS_READING_SCREEN, useReadScreen } from './useReadScreen';

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (reason: unknown) => void = () => undefined;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/** The hook with the main window's screen text and status line beside it. */
function renderReadScreen(reads: Array<Promise<string>>, heldText = '') {
  const readScreenText = () => reads.shift() ?? Promise.reject(new Error('no read planned'));
  return renderHook(() => {
    const [screenText, setScreenText] = useState(heldText);
    const [status, setStatus] = useState('');
    return { screenText, status, ...useReadScreen({ setScreenText, setStatus, readScreenText }) };
  });
}

describe('useReadScreen', () => {
  it('holds the read text and reports its length, reading flag on only while it runs', async () => {
    const read = deferred<string>();
    const { result } = renderReadScreen([read.promise]);
    let done: Promise<void> = Promise.resolve();
    act(() => {
      done = result.current.readScreen();
    });
    expect(result.current.readingScreen).toBe(true);
    expect(result.current.status).toBe(STATUS_READING_SCREEN);
    await act(async () => {
      read.resolve('x'.repeat(5000));
      await done;
    });
    expect(result.current.readingScreen).toBe(false);
    expect(result.current.screenText).toHaveLength(5000);
    expect(result.current.status).toBe('Screen captured (5000 chars) — included in next answer.');
  });

  it('replaces the held text with each successful read, an empty one included', async () => {
    const { result } = renderReadScreen([Promise.resolve('first slide'), Promise.resolve('second slide'), Promise.resolve('')]);
    await act(() => result.current.readScreen());
    await act(() => result.current.readScreen());
    expect(result.current.screenText).toBe('second slide');
    await act(() => result.current.readScreen());
    expect(result.current.screenText).toBe('');
    expect(result.current.status).toBe(STATUS_NO_SCREEN_TEXT);
  });

  it.each([
    ['a cancelled picker', new DOMException('Permission denied by user', 'NotAllowedError'), 'Permission denied by user'],
    ['a bare text from the OCR client', 'Error: network error', 'Error: network error'],
  ])('keeps the held text after %s', async (_case, reason, message) => {
    const { result } = renderReadScreen([Promise.reject(reason)], 'earlier slide');
    await act(() => result.current.readScreen());
    expect(result.current.screenText).toBe('earlier slide');
    expect(result.current.status).toBe(`Screen read failed: ${message}`);
    expect(result.current.readingScreen).toBe(false);
  });
});
