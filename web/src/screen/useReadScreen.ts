// The main window's Read screen handler: reads one frame's text, holds it for the next answers, and says
// in the status line how it went. A failed read keeps the text held before.
//
//   const screen = useReadScreen({ setScreenText: meeting.setScreenText, setStatus });
//   <button disabled={screen.readingScreen} onClick={screen.readScreen}>…</button>

import { useCallback, useRef, useState } from 'react';
import { errorMessage } from '../lib/errorMessage';
import { readScreenText as readPageScreenText } from './readScreenText';

export const STATUS_READING_SCREEN = 'Reading screen (first run downloads the OCR model)…';
export const STATUS_NO_SCREEN_TEXT = 'No text found on screen.';

export function screenCapturedStatus(text: string): string {
  if (text === '') return STATUS_NO_SCREEN_TEXT;
  return `Screen captured (${text.length} chars) — included in next answer.`;
}

export function screenReadFailedStatus(error: unknown): string {
  return `Screen read failed: ${errorMessage(error)}`;
}

export interface ReadScreenArgs {
  setScreenText: (text: string) => void;
  setStatus: (status: string) => void;
  readScreenText?: () => Promise<string>;
}

export function useReadScreen({ setScreenText, setStatus, readScreenText = readPageScreenText }: ReadScreenArgs) {
  const [readingScreen, setReadingScreen] = useState(false);
  const reading = useRef(false);

  const readScreen = useCallback(async () => {
    if (reading.current) return;
    reading.current = true;
    setReadingScreen(true);
    setStatus(STATUS_READING_SCREEN);
    try {
      const text = await readScreenText();
      setScreenText(text);
      setStatus(screenCapturedStatus(text));
    } catch (error) {
      setStatus(screenReadFailedStatus(error));
    } finally {
      reading.current = false;
      setReadingScreen(false);
    }
  }, [readScreenText, setScreenText, setStatus]);

  return { readingScreen, readScreen };
}
