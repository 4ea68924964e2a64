// The triggers' collaborators in the page: the real tasks through the chosen chat provider, the
// stored knowledge documents and the desktop bridge's events.

import { emitEvent } from '../bridge';
import { searchDocs, type KnowledgeStore } from '../retrieval/knowledgeStore';
import { findProfile } from './profiles';
import { answerQuestion, catchUp, suggestNextMove } from './tasks';
import type { TriggerServices } from './triggerServices';

export function pageTriggerServices(knowledge: KnowledgeStore): TriggerServices {
  return {
    suggestNextMove: (transcript, key, profileId, grounding) =>
      suggestNextMove(transcript, key, findProfile(profileId), grounding),
    answerQuestion: (request, key, profileId) => answerQuestion(request, key, findProfile(profileId)),
    catchUp,
    searchDocs: (query, count) => searchDocs(knowledge, query, count),
    emitEvent,
  };
}
