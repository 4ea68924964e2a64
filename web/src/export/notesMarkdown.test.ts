// The Markdown notes against a fixture, their fallbacks, and what the escaping keeps from markup.
import { describe, expect, it } from 'vitest';
import type { CallNotes } from './callNotes';
import { callNotesMarkdown, defuseHtml, escapeMarkdownText } from './notesMarkdown';

const startedAt = Date.UTC(2026, 2, 4, 15, 0, 0);
const date = new Date(startedAt).toLocaleString();

describe('callNotesMarkdown', () => {
  it('writes title, date, summary with follow-up, rule and transcript', () => {
    const notes: CallNotes = {
      startedAt,
      summary: '## Key points\n- Budget approved\n## Follow-up Email\n\nHi Dana,\nThanks for today.',
      transcript: '\nYou: Can we talk pricing?\nThem: Sure, $40 per seat.\n',
    };
    expect(callNotesMarkdown(notes)).toBe(
      [
        '# Sales Call Notes',
        '',
        `**Date:** ${date}`,
        '',
        '## Key points',
        '- Budget approved',
        '## Follow-up Email',
        '',
        'Hi Dana,',
        'Thanks for today.',
        '',
        '---',
        '',
        '## Full Transcript',
        '',
        'You: Can we talk pricing?',
        'Them: Sure, $40 per seat.',
        '',
      ].join('\n'),
    );
  });

  it('falls back to its own texts for an empty summary and a blank transcript', () => {
    expect(callNotesMarkdown({ startedAt, summary: '', transcript: ' \n ' })).toBe(
      `# Sales Call Notes\n\n**Date:** ${date}\n\n_No summary generated._\n\n---\n\n## Full Transcript\n\n_No transcript recorded._\n`,
    );
  });

  it('never lets model or transcript text carry live HTML', () => {
    const markdown = callNotesMarkdown({
      startedAt,
      summary: 'Recap <img src=x onerror=alert(1)> and 3 < 5',
      transcript: 'Them: <script>alert(1)</script>',
    });
    expect(markdown).not.toMatch(/(?<!\\)<(img|script)/);
    expect(markdown).toContain('Recap &lt;img src=x onerror=alert(1)> and 3 < 5');
    expect(markdown).toContain('Them: \\<script\\>alert(1)\\</script\\>');
  });
});

describe('escaping', () => {
  it.each([
    ['emphasis and code', 'You: *really* _fine_ `x`', 'You: \\*really\\* \\_fine\\_ \\`x\\`'],
    ['a link', 'Them: [click](javascript:alert(1))', 'Them: \\[click\\](javascript:alert(1))'],
    ['html and autolinks', 'Them: <b>hi</b> <http://x>', 'Them: \\<b\\>hi\\</b\\> \\<http://x\\>'],
    ['block markers on a new line', 'You: one\n# two\n> three\n- four\n2. five', 'You: one\n\\# two\n\\> three\n\\- four\n2\\. five'],
    ['backslashes', 'You: C:\\temp', 'You: C:\\\\temp'],
    ['plain speech', "Them: It's 5-10 people, right? Yes!", "Them: It's 5-10 people, right? Yes!"],
  ])('of transcript text: %s', (_name, text, escaped) => {
    expect(escapeMarkdownText(text)).toBe(escaped);
  });

  it('of the summary keeps its Markdown and defuses tags, comments and declarations', () => {
    expect(defuseHtml('## A\n**b** <!-- c --> </div> <?x> <!DOCTYPE>')).toBe('## A\n**b** &lt;!-- c --> &lt;/div> &lt;?x> &lt;!DOCTYPE>');
  });
});
