// The two handlers of the action-item card: extracting the items of the call on display, and
// carrying one out.
//
//   const actions = useActionItems({ meeting, setStatus, services: services.actions });
//   <ActionItemsCard items={meeting.actionItems} onExtract={actions.extractActionItems} … />
//
// The extraction holds the window's busy state at "summary" and reports its failure in the status
// line; carrying out an item takes no part in it and reports in the card. Items that arrive after
// the window moved on to another call are dropped.

import { useCallback, type MutableRefObject } from 'react';
import type { ActionItem, BusyState, TranscriptEntry } from '../../types';
import { errorMessage } from '../../lib/errorMessage';
import { transcriptText } from '../../meeting/entries';
import { runAction, type ActionEnvironment } from './runAction';

type Ref<T> = { readonly current: T };

export interface ActionItemServices {
  extractActions(transcript: string, key: string, profileId: string): Promise<ActionItem[]>;
  environment: ActionEnvironment;
}

export interface ActionItemsArgs {
  meeting: {
    liveEntries: Ref<readonly TranscriptEntry[]>;
    callGeneration: Ref<number>;
    startTime: Ref<number>;
    mirrors: { apiKey: Ref<string>; profileId: Ref<string>; busy: MutableRefObject<BusyState> };
    setBusy: (busy: BusyState) => void;
    setActionItems: (items: ActionItem[]) => void;
    setActionStatus: (status: string) => void;
  };
  setStatus: (status: string) => void;
  /** The extraction task and the downloads, mail and clipboard the items are carried out with. */
  services: ActionItemServices;
}

export function useActionItems({ meeting, setStatus, services }: ActionItemsArgs) {
  const { liveEntries, callGeneration, startTime, mirrors, setBusy, setActionItems, setActionStatus } = meeting;

  // The mirror is written at once too, so no other task starts in the same frame.
  const markBusy = useCallback(
    (value: BusyState) => {
      mirrors.busy.current = value;
      setBusy(value);
    },
    [mirrors.busy, setBusy],
  );

  const extractActionItems = useCallback(async () => {
    if (mirrors.busy.current !== 'none') return;
    const transcript = transcriptText(liveEntries.current);
    if (transcript.trim() === '') return;
    const generation = callGeneration.current;
    markBusy('summary');
    setActionStatus('');
    try {
      const items = await services.extractActions(transcript, mirrors.apiKey.current.trim(), mirrors.profileId.current);
      if (generation === callGeneration.current) setActionItems(items);
    } catch (error) {
      if (generation === callGeneration.current) setStatus(errorMessage(error));
    } finally {
      markBusy('none');
    }
  }, [liveEntries, callGeneration, markBusy, setActionStatus, services, mirrors, setActionItems, setStatus]);

  const confirmAction = useCallback(
    async (item: ActionItem) => {
      const generation = callGeneration.current;
      let outcome: string;
      try {
        outcome = await runAction(item, services.environment, startTime.current);
      } catch (error) {
        outcome = `Failed: ${errorMessage(error)}`;
      }
      if (generation === callGeneration.current) setActionStatus(outcome);
    },
    [callGeneration, startTime, services, setActionStatus],
  );

  return { extractActionItems, confirmAction };
}
