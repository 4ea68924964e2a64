// The Markdown note of a task or customer-record item, and the file names of action-item files.
//
//   actionMarkdown({ type: 'task', title: 'Send pricing', detail: 'By Friday.' });  // "# Send pricing\n\nBy Friday."
//   actionFileName({ ... title: 'Kick-off call!' }, '.ics');                          // "kick-off-call-.ics"
//
// Title and detail are model output: Markdown's marks in them are escaped so that the note shows
// them as typed and no text of the model becomes a link, an image or raw HTML where it is pasted.

import type { ActionItem } from '../types';
import { readMeetingTime } from './meetingTime';

const SLUG_LIMIT = 40;

/** A backslash before every mark that can start Markdown formatting, a link or HTML. */
export function markdownText(text: string): string {
  return text.replace(/[\\`*_[\]<>#~]/g, (mark) => `\\${mark}`);
}

/** The date and time of `when` in the user's locale; a text that names no time is shown as it is. */
export function whenLabel(when: string, callTime: number): string {
  return readMeetingTime(when, callTime)?.toLocaleString() ?? when;
}

export function actionMarkdown(item: ActionItem, callTime = Date.now()): string {
  // A heading is one line: a line break in the title would end it.
  const lines = [`# ${markdownText(item.title.replace(/\r\n|\r|\n/g, ' '))}`, '', markdownText(item.detail)];
  if (item.when !== undefined && item.when !== '') lines.push('', `When: ${markdownText(whenLabel(item.when, callTime))}`);
  return lines.join('\n');
}

/** The title in lower case, each run of other characters than a-z and 0-9 one "-", at most 40 long. */
export function actionSlug(title: string): string {
  const slug = title.toLowerCase().replace(/[^a-z0-9]+/g, '-').slice(0, SLUG_LIMIT);
  return slug === '' ? 'action' : slug;
}

export function actionFileName(item: ActionItem, extension: '.ics' | '.md'): string {
  return `${actionSlug(item.title)}${extension}`;
}
