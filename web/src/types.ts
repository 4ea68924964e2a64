// The record types shared across the pages: transcript, saved calls, profiles, providers, knowledge.

export type Speaker = 'You' | 'Them';

export interface TranscriptEntry {
  /** Creation time in ms, "-", up to six random base-36 characters. */
  id: string;
  /** When the recognised text arrived (ms since the epoch). */
  t: number;
  speaker: Speaker;
  /** Trimmed. */
  text: string;
}

export interface CallMeta {
  /** The call's start time in ms, as text. */
  id: string;
  startedAt: number;
  /** Time of the call's latest save. */
  endedAt: number;
  profileId: string;
  title: string;
}

export interface SavedCall extends CallMeta {
  entries: TranscriptEntry[];
  summary: string;
  followUp: string;
}

export type ProfileId = 'sales' | 'board' | 'cs' | 'interview' | 'study' | 'generic';

export interface MeetingProfile {
  id: ProfileId;
  name: string;
  coachSystem: string;
  answerSystem: string;
  summarySystem: string;
}

export interface ChatMessage {
  role: 'system' | 'user';
  content: string;
}

export interface ChatOptions {
  model?: string;
  temperature?: number;
  maxTokens?: number;
}

export type LlmProviderId = 'groq' | 'ollama' | 'proxy';
export type SttProviderId = 'groq' | 'local' | 'proxy';

export interface LlmProvider {
  id: LlmProviderId;
  name: string;
  /** True when the engine runs on the user's machine. */
  local: boolean;
  /** Yields the reply text, trimmed. */
  chat(messages: ChatMessage[], key: string, options?: ChatOptions): Promise<string>;
  /** Whether the service accepts the key; for a keyless provider, whether it answers. Never fails. */
  verify(key: string): Promise<boolean>;
}

export interface SttProvider {
  id: SttProviderId;
  name: string;
  /** The prompt is the vocabulary prompt, absent when there is none. */
  transcribe(segment: Blob, key: string, prompt?: string): Promise<string>;
  verify(key: string): Promise<boolean>;
}

export interface KnowledgeDoc {
  /** Creation time in ms, "-", up to five random base-36 characters. */
  id: string;
  name: string;
  text: string;
  addedAt: number;
}

export interface TextChunk {
  /** The source, "#", the chunk's index from 0. */
  id: string;
  source: string;
  text: string;
}

export interface ScoredChunk {
  chunk: TextChunk;
  /** BM25 score, above 0. */
  score: number;
}

export interface GroundingItem {
  source: string;
  text: string;
}

export type HudEventName = 'hud:answer' | 'hud:coach' | 'hud:catchup' | 'hud:clear';

export type BusyState = 'none' | 'suggest' | 'answer' | 'catchup' | 'summary' | 'followup';

export type UiMode = 'simple' | 'advanced';

export type ActionItemType = 'task' | 'crm-note' | 'email' | 'meeting';

export interface ActionItem {
  type: ActionItemType;
  title: string;
  detail: string;
  when?: string;
  durationMins?: number;
}
