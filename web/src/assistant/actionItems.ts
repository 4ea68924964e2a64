// The action-item task: asks the chat provider for the concrete actions a call implies and reads
// them out of its reply, however untidy the reply is.
//
//   const items = await extractActions(transcriptText(entries), apiKey.trim(), findProfile(profileId));
//
// The reply is model output: anything that is not a well-formed item is dropped, never trusted.

import { currentLlmProvider } from '../providers/registry';
import type { ActionItem, ActionItemType, MeetingProfile } from '../types';
import type { ChatRequest } from './tasks';

export const ACTIONS_PROMPT =
  'You extract concrete post-call actions from a meeting transcript. Return\n' +
  'ONLY a JSON array (no prose) of 0-5 objects with fields:\n' +
  '- type: one of "task" | "crm-note" | "email" | "meeting"\n' +
  '- title: short human-readable summary\n' +
  '- detail: 1-2 sentence body\n' +
  '- when: ISO 8601 datetime (ONLY for type "meeting", if a time was agreed; else omit)\n' +
  '- durationMins: integer (meeting only, optional)\n' +
  'Only include actions actually implied by the transcript. If none, return [].';

const TRANSCRIPT_TAIL = 8000;
const MAX_ITEMS = 5;
const TITLE_LIMIT = 160;
const DETAIL_LIMIT = 600;
const ITEM_TYPES: readonly string[] = ['task', 'crm-note', 'email', 'meeting'] satisfies ActionItemType[];

export function actionsRequest(transcript: string, profile: MeetingProfile): ChatRequest {
  const tail = transcript.length > TRANSCRIPT_TAIL ? transcript.slice(transcript.length - TRANSCRIPT_TAIL) : transcript;
  return {
    messages: [
      { role: 'system', content: ACTIONS_PROMPT },
      { role: 'user', content: `Profile: ${profile.name}\nTranscript (You/Them):\n${tail}` },
    ],
    options: { temperature: 0.2, maxTokens: 600 },
  };
}

export async function extractActions(transcript: string, key: string, profile: MeetingProfile): Promise<ActionItem[]> {
  const { messages, options } = actionsRequest(transcript, profile);
  return parseActions(await currentLlmProvider().chat(messages, key, options));
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isActionElement(value: unknown): value is Record<string, unknown> & { type: ActionItemType; title: string } {
  return isRecord(value) && typeof value.type === 'string' && ITEM_TYPES.includes(value.type) && typeof value.title === 'string';
}

function detailText(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

/** A time the model wrote as a number or text is kept as text, so the card shows what was said. */
function whenText(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  return undefined;
}

/** A length written as text ("45") still counts; one that reads as no number stays NaN and fails on use. */
function durationValue(value: unknown): number | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/** The first `limit` code units, less a half of a surrogate pair the cut would leave at the end. */
function cut(text: string, limit: number): string {
  const head = text.slice(0, limit);
  const last = head.charCodeAt(head.length - 1);
  return head.length === limit && last >= 0xd800 && last <= 0xdbff ? head.slice(0, -1) : head;
}

function toActionItem(element: Record<string, unknown> & { type: ActionItemType; title: string }): ActionItem {
  const item: ActionItem = {
    type: element.type,
    title: cut(element.title, TITLE_LIMIT),
    detail: cut(detailText(element.detail), DETAIL_LIMIT),
  };
  const when = whenText(element.when);
  if (when !== undefined) item.when = when;
  const durationMins = durationValue(element.durationMins);
  if (durationMins !== undefined) item.durationMins = durationMins;
  return item;
}

/** The items of the reply's outermost bracketed JSON array; anything unreadable gives none. */
export function parseActions(reply: string): ActionItem[] {
  const start = reply.indexOf('[');
  const end = reply.lastIndexOf(']');
  if (start < 0 || end < start) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply.slice(start, end + 1));
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isActionElement).slice(0, MAX_ITEMS).map(toActionItem);
}
