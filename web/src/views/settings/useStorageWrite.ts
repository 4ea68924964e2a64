// A page-storage write whose refusal is shown on the status line; the choice still holds for this page.
//
//   const store = useStorageWrite(setStatus);
//   store(() => storage?.setItem(GLOSSARY_KEY, text));

import { useCallback } from 'react';
import { errorMessage } from '../../lib/errorMessage';

export function useStorageWrite(setStatus: (status: string) => void): (write: () => void) => void {
  return useCallback(
    (write: () => void) => {
      try {
        write();
      } catch (error) {
        setStatus(errorMessage(error));
      }
    },
    [setStatus],
  );
}
