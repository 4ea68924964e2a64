// Saves the calls that were left kept when Quillory last stopped, once the main window is drawn: in
// the background, a batch at a time, the status line saying how far it is and then what was found.
//
//   useKeptRecovery(services.recoverKept, startStatus, setStatus, () => listTheHistoryAgain());

import { useEffect, useRef } from 'react';
import { errorMessage } from '../lib/errorMessage';
import { recoveringStatus, recoveryStatus, type KeptRecovery, type RecoveryProgress } from './keptCall';
import { useMirror } from './useMirror';

export type RecoverKept = (onProgress: (progress: RecoveryProgress) => void) => Promise<KeptRecovery>;

export function useKeptRecovery(
  recover: RecoverKept | undefined,
  /** What the status line said at start, kept in front of what the recovery says. */
  startStatus: string,
  setStatus: (status: string) => void,
  /** Runs after each batch, so the history lists the calls saved so far. */
  listed: () => void,
): void {
  const started = useRef(false);
  const statusMirror = useMirror(setStatus);
  const listedMirror = useMirror(listed);

  useEffect(() => {
    if (!recover || started.current) return;
    started.current = true;
    let progressShown = false;
    const say = (text: string) => statusMirror.current([startStatus, text].filter((part) => part !== '').join(' '));
    recover((progress) => {
      progressShown = true;
      say(recoveringStatus(progress));
      listedMirror.current();
    }).then(
      (found) => {
        listedMirror.current();
        const text = recoveryStatus(found);
        if (text !== '' || progressShown) say(text);
      },
      (error: unknown) => {
        listedMirror.current();
        say(`The calls that were running when Quillory stopped are not in the history yet: ${errorMessage(error)}. They stay kept and are saved at the next start.`);
      },
    );
  }, [recover, startStatus, statusMirror, listedMirror]);
}
