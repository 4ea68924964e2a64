// The main window's two shortcuts: Ctrl/Cmd+Enter answers, Ctrl/Cmd+U catches up.
//
//   useAssistantShortcuts({ call: meeting.call, askAnswer, catchMeUp });
//
// They work wherever the focus is, text fields included; the key's default action is prevented even
// when a task is running and the press is dropped.

import { useEffect } from 'react';
import type { CallStateOwner } from '../meeting/useCallState';
import { useMirror } from '../meeting/useMirror';

export interface ShortcutArgs {
  call: CallStateOwner;
  askAnswer: () => Promise<void>;
  catchMeUp: () => Promise<void>;
}

export function useAssistantShortcuts({ call, askAnswer, catchMeUp }: ShortcutArgs): void {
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
      if (call.get().busy === 'none') void task.current();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [call, answer, catchUp]);
}
