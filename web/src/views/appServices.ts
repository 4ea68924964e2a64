// What MainApp and its hooks need of the rest of the pages, one group per concern. The page's own are
// made in pageServices.ts; tests hand MainApp fakes instead.

import type { TriggerServices } from '../assistant/triggerServices';
import type { CallStore } from '../history/callStore';
import type { MeetingServices } from '../meeting/services';
import type { RecoverKept } from '../meeting/useKeptRecovery';
import type { KnowledgeStore } from '../retrieval/knowledgeStore';
import type { ActionItemServices } from './actions/useActionItems';
import type { BriefServices } from './brief/useBrief';
import type { SettingsServices } from './settings/services';
import type { SummaryServices } from './summary/summaryServices';

export interface AppServices {
  /** Page storage: preferences, provider choices and flags. */
  storage: Storage;
  calls: CallStore;
  knowledge: KnowledgeStore;
  /** What the status line says at start-up; empty for nothing. */
  startStatus?: string;
  /** Saves the calls left kept at the last stop; run once, after the main window is drawn. */
  recoverKept?: RecoverKept;
  meeting: MeetingServices;
  settings: SettingsServices;
  triggers: TriggerServices;
  summary: SummaryServices;
  brief: BriefServices;
  actions: ActionItemServices;
}
