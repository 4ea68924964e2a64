// The two handlers of the action-item card: extracting the items of the call on display, and
// carrying one out.
//
//   const actions = useActionItems({ meeting, setStatus, services: services.actions });
//   <ActionItemsCard items={meeting.state.actionItems} onExtract={actions.extractActionItems} … />
//
// The extraction holds the window's busy state at "summary" and reports its failure in the status
// line; carrying out an item takes no part in it and reports in the card. Items that arrive after
// the window moved on to another call are dropped.

import { useCallback } from 'react';
import type { ActionItem } from '../../types';
import { errorMessage } from '../../lib/errorMessage';
import { transcriptText } from '../../meeting/entries';
import type { CallStateOwner } from '../../meeting/useCallState';
import { failedOutcome, runAction, type ActionEnvironment } from './runAction';

type Ref<T> = { readonly current: T };

export interface ActionItemServices {
  extractActions(transcript: string, key: string, profileId: string): Promise<ActionItem[]>;
  environment: ActionEnvironment;
}

export interface ActionItemsArgs {
  meeting: {
    call: CallStateOwner;
    mirrors: { apiKey: Ref<string>; profileId: Ref<string> };
  };
  setStatus: (status: string) => void;
  /** The extraction task and the downloads, mail and clipboard the items are carried out with. */
  services: ActionItemServices;
}

export function useActionItems({ meeting, setStatus, services }: ActionItemsArgs) {
  const { call, mirrors } = meeting;

  const extractActionItems = useCallback(async () => {
    const { busy, entries } = call.get();
    if (busy !== 'none') return;
    const transcript = transcriptText(entries);
    if (transcript.trim() === '') return;
    const askedIn = call.current();
    call.perform({ type: 'taskStarted', task: 'summary' });
    call.perform({ type: 'showActionStatus', text: '', call: askedIn });
    try {
      const items = await services.extractActions(transcript, mirrors.apiKey.current.trim(), mirrors.profileId.current);
      call.perform({ type: 'showActionItems', items, call: askedIn });
    } catch (error) {
      if (call.isCurrent(askedIn)) setStatus(errorMessage(error));
    } finally {
      call.perform({ type: 'taskEnded' });
    }
  }, [call, services, mirrors, setStatus]);

  const confirmAction = useCallback(
    async (item: ActionItem) => {
      const { call: askedIn, startTime } = call.get();
      let outcome: string;
      try {
        outcome = await runAction(item, services.environment, startTime);
      } catch (error) {
        outcome = failedOutcome(errorMessage(error));
      }
      call.perform({ type: 'showActionStatus', text: outcome, call: askedIn });
    },
    [call, services],
  );

  return { extractActionItems, confirmAction };
}
