// The main window's two shortcuts: Ctrl/Cmd+Enter answers, Ctrl/Cmd+U catches up.
//
//   useAssistantShortcuts({ busy: mirrors.busy, askAnswer, catchMeUp });
//
// They work wherever the focus is, text fields included; the key's default action is prevented even
// when a task is running and the press is dropped.

import { useEffect } from 'react';
import type { BusyState } from '../types';
import { useMirror } from '../meeting/useMirror';

export interface ShortcutArgs {
  busy: { readonly current: BusyState };
  askAnswer: () => Promise<void>;
  catchMeUp: () => Promise<void>;
}

export function useAssistantShortcuts({ busy, askAnswer, catchMeUp }: ShortcutArgs): void {
  const answer = useMirror(askAnswer);
  const catchUp = useMirror(catchMeUp);

  useEffect(() => {
    const taskFor = (key: string) => {
      if (key === 'Enter') return answer;
      if (key === 'u' || key === 'U') return catchUp;
      return null;
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      const task = taskFor(event.key);
      if (task === null) return;
      event.preventDefault();
      if (busy.current === 'none') void task.current();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [busy, answer, catchUp]);
}
