// Carries out one action item: a meeting becomes a calendar file, an e-mail a draft in the mail
// client, a task or customer-record note Markdown on the clipboard (or a file when that refuses).
//
//   const said = await runAction(item, services.actions.environment, callTime);   // what was done, as status text
//
// Rejects, with the reason, when the item cannot be carried out (a meeting time that is no time, a
// file the desktop could not save, no mail program to take the draft).

import type { ActionItem } from '../../types';
import { actionFileName, actionMarkdown } from '../../export/actionNote';
import { buildIcs, type IcsClock } from '../../export/ics';

export const STATUS_INVITE_DOWNLOADED = 'Calendar invite (.ics) downloaded — open it to add to your calendar.';
export const STATUS_DRAFT_OPENED = 'Opened your email client with a draft.';
export const STATUS_COPIED = 'Copied to clipboard.';
export const STATUS_MARKDOWN_DOWNLOADED = 'Downloaded as Markdown.';
const FAILED_PREFIX = 'Failed: ';

/** The card's status text for an item that could not be carried out. */
export function failedOutcome(reason: string): string {
  return FAILED_PREFIX + reason;
}

export function isFailedOutcome(status: string): boolean {
  return status.startsWith(FAILED_PREFIX);
}

export interface ActionEnvironment extends IcsClock {
  download(fileName: string, mimeType: string, text: string): Promise<void>;
  /** Hands a mailto: address to the system's mail client; rejects when none takes it. */
  openMailDraft(url: string): Promise<void>;
  writeClipboard(text: string): Promise<void>;
}

/** A draft with no recipient; both parts percent-encoded, so no text can add fields of its own. */
export function mailDraftUrl(item: ActionItem): string {
  return `mailto:?subject=${encodeModelText(item.title)}&body=${encodeModelText(item.detail)}`;
}

// Model text may hold half of a surrogate pair, which the encoder refuses ("URI malformed").
function encodeModelText(text: string): string {
  return encodeURIComponent(text.replace(LONE_SURROGATE, '\uFFFD'));
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** `callTime` is the start of the call the item came from: a date without a year counts from it. */
export async function runAction(item: ActionItem, environment: ActionEnvironment, callTime = environment.now()): Promise<string> {
  switch (item.type) {
    case 'meeting':
      await environment.download(actionFileName(item, '.ics'), 'text/calendar', buildIcs(item, environment, callTime));
      return STATUS_INVITE_DOWNLOADED;
    case 'email':
      await environment.openMailDraft(mailDraftUrl(item));
      return STATUS_DRAFT_OPENED;
    case 'task':
    case 'crm-note': {
      const note = actionMarkdown(item, callTime);
      try {
        // Awaited inside the try: a clipboard that is missing altogether throws before any promise.
        await environment.writeClipboard(note);
        return STATUS_COPIED;
      } catch {
        await environment.download(actionFileName(item, '.md'), 'text/markdown', note);
        return STATUS_MARKDOWN_DOWNLOADED;
      }
    }
  }
}
