// The status line's Ollama refusal goes once Ollama lets the app in: it says what to fix, and stays
// only while that is still to be done.
//
//   useOllamaRefusalClears(setStatus);

import { useEffect, type Dispatch, type SetStateAction } from 'react';
import { ollamaRefusal, onOllamaAccepts } from '../../providers/ollamaClient';

export function useOllamaRefusalClears(setStatus: Dispatch<SetStateAction<string>>): void {
  useEffect(
    () => onOllamaAccepts(() => setStatus((current) => (current === ollamaRefusal() ? '' : current))),
    [setStatus],
  );
}
