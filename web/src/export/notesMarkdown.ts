// The Markdown form of the call notes: title, date, summary and follow-up, then the transcript.
//
//   const text = callNotesMarkdown(buildCallNotes(call));
//
// The summary is the model's own Markdown and keeps its headings and lists, but any HTML in it is
// defused, since Markdown viewers render raw HTML. The transcript is what people said: every
// character that Markdown would read as markup is escaped, so it shows as spoken.

import { localDateTime, type CallNotes } from './callNotes';

const HTML_START = /<(?=[A-Za-z/!?])/g;
const INLINE_MARKUP = /[\\`*_[\]<>|~]/g;
const BLOCK_MARKER = /^(\s*)([#>+=-])/;
const LIST_NUMBER = /^(\s*\d+)([.)])/;

/** Model Markdown with every tag, comment and autolink turned into plain text. */
export function defuseHtml(markdown: string): string {
  return markdown.replace(HTML_START, '&lt;');
}

/** Plain text that Markdown shows as written: no emphasis, links, HTML or block markers. */
export function escapeMarkdownText(text: string): string {
  return text
    .split('\n')
    .map((line) => line.replace(INLINE_MARKUP, '\\$&').replace(BLOCK_MARKER, '$1\\$2').replace(LIST_NUMBER, '$1\\$2'))
    .join('\n');
}

/** The title stays "Sales Call Notes" whatever the call's profile. */
export function callNotesMarkdown(notes: CallNotes): string {
  const summary = notes.summary === '' ? '_No summary generated._' : defuseHtml(notes.summary);
  const transcript = notes.transcript.trim();
  const transcriptBlock = transcript === '' ? '_No transcript recorded._' : escapeMarkdownText(transcript);
  return (
    `# Sales Call Notes\n\n**Date:** ${localDateTime(notes.startedAt)}\n\n${summary}` +
    `\n\n---\n\n## Full Transcript\n\n${transcriptBlock}\n`
  );
}
