// What the assistant triggers need of the rest of the pages, as one object so tests can pass fakes:
// the three live tasks, the knowledge search and the event to the overlay.

import type { GroundingItem, HudEventName, ScoredChunk } from '../types';
import type { AnswerContext } from './tasks';

export interface TriggerServices {
  suggestNextMove(transcript: string, key: string, profileId: string, grounding: GroundingItem[]): Promise<string>;
  answerQuestion(request: AnswerContext, key: string, profileId: string): Promise<string>;
  catchUp(transcript: string, key: string): Promise<string>;
  searchDocs(query: string, count: number): ScoredChunk[];
  emitEvent(event: HudEventName, payload: string): Promise<void>;
}
