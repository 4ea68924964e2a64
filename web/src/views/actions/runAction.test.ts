// @vitest-environment node
// Carrying out each kind of action item: the file it offers, the mail draft, the clipboard note.
import { describe, expect, it } from 'vitest';
import type { ActionItem } from '../../types';
import { actionFileName, actionMarkdown, actionSlug } from '../../export/actionNote';
import { mailDraftUrl, runAction, type ActionEnvironment } from './runAction';

interface Download {
  fileName: string;
  mimeType: string;
  text: string;
}

function fakeEnvironment(clipboard: 'works' | 'refuses' = 'works') {
  const downloads: Download[] = [];
  const drafts: string[] = [];
  const copied: string[] = [];
  const environment: ActionEnvironment = {
    now: () => Date.UTC(2026, 0, 15, 9, 0, 0),
    random: Math.random,
    download: async (fileName, mimeType, text) => void downloads.push({ fileName, mimeType, text }),
    openMailDraft: async (url) => void drafts.push(url),
    writeClipboard: async (text) => {
      if (clipboard === 'refuses') throw new DOMException('Document is not focused.', 'NotAllowedError');
      copied.push(text);
    },
  };
  return { environment, downloads, drafts, copied };
}

const item = (type: ActionItem['type'], fields: Partial<ActionItem> = {}): ActionItem => ({ type, title: 'Kick-off call!', detail: 'Agree the plan.', ...fields });

describe('runAction', () => {
  it('offers a meeting as a calendar file named after its title', async () => {
    const { environment, downloads } = fakeEnvironment();
    expect(await runAction(item('meeting'), environment)).toBe('Calendar invite (.ics) downloaded — open it to add to your calendar.');
    expect(downloads).toHaveLength(1);
    expect(downloads[0]).toMatchObject({ fileName: 'kick-off-call-.ics', mimeType: 'text/calendar' });
    expect(downloads[0]!.text).toMatch(/^BEGIN:VCALENDAR\r\n[\s\S]*SUMMARY:Kick-off call!\r\n/);
  });

  it('downloads a new file, with a new UID, at every confirm', async () => {
    const { environment, downloads } = fakeEnvironment();
    await runAction(item('meeting'), environment);
    await runAction(item('meeting'), environment);
    const uids = downloads.map((download) => /UID:(.*)\r\n/.exec(download.text)![1]);
    expect(uids[0]).not.toBe(uids[1]);
  });

  it('rejects a meeting whose time cannot be read, and downloads nothing', async () => {
    const { environment, downloads } = fakeEnvironment();
    await expect(runAction(item('meeting', { when: 'soonish' }), environment)).rejects.toThrow('"soonish" is not a date and time');
    expect(downloads).toEqual([]);
  });

  it('opens an e-mail as a mail draft without a recipient', async () => {
    const { environment, drafts } = fakeEnvironment();
    expect(await runAction(item('email', { title: 'Q&A = done', detail: 'Hi Ann,\nsee you' }), environment)).toBe(
      'Opened your email client with a draft.',
    );
    expect(drafts).toEqual(['mailto:?subject=Q%26A%20%3D%20done&body=Hi%20Ann%2C%0Asee%20you']);
  });

  it.each([
    ['email', 'openMailDraft', 'No application is set up to open mailto: links'],
    ['meeting', 'download', 'The file could not be saved: cannot create the download folder'],
  ] as const)('rejects a %s the desktop could not hand on, with its reason', async (type, step, reason) => {
    const { environment } = fakeEnvironment();
    environment[step] = async () => {
      throw new Error(reason);
    };
    await expect(runAction(item(type), environment)).rejects.toThrow(reason);
  });

  it.each(['task', 'crm-note'] as const)('copies a %s as its Markdown note', async (type) => {
    const { environment, copied, downloads } = fakeEnvironment();
    expect(await runAction(item(type), environment)).toBe('Copied to clipboard.');
    expect(copied).toEqual(['# Kick-off call!\n\nAgree the plan.']);
    expect(downloads).toEqual([]);
  });

  it('downloads the note as Markdown when the clipboard refuses it', async () => {
    const { environment, downloads } = fakeEnvironment('refuses');
    expect(await runAction(item('task'), environment)).toBe('Downloaded as Markdown.');
    expect(downloads).toEqual([{ fileName: 'kick-off-call-.md', mimeType: 'text/markdown', text: '# Kick-off call!\n\nAgree the plan.' }]);
  });

  it('downloads the note when there is no clipboard at all', async () => {
    const { environment, downloads } = fakeEnvironment();
    environment.writeClipboard = () => {
      throw new TypeError("Cannot read properties of undefined (reading 'writeText')");
    };
    expect(await runAction(item('crm-note'), environment)).toBe('Downloaded as Markdown.');
    expect(downloads).toHaveLength(1);
  });
});

describe('mailDraftUrl', () => {
  it('keeps the marks that need no encoding and encodes every other byte of UTF-8', () => {
    expect(mailDraftUrl(item('email', { title: "a-b_c.d!e~f*g'h(i)", detail: 'Grüße & ✓' }))).toBe(
      "mailto:?subject=a-b_c.d!e~f*g'h(i)&body=Gr%C3%BC%C3%9Fe%20%26%20%E2%9C%93",
    );
  });

  it('writes half of a surrogate pair as U+FFFD and keeps whole pairs', () => {
    expect(mailDraftUrl(item('email', { title: 'cut \uD83D', detail: '\uDE00 ok 😀' }))).toBe(
      'mailto:?subject=cut%20%EF%BF%BD&body=%EF%BF%BD%20ok%20%F0%9F%98%80',
    );
  });
});

describe('actionMarkdown', () => {
  it('adds the meeting time under the detail when one is set', () => {
    const when = '2026-03-02T15:00:00Z';
    expect(actionMarkdown(item('task', { when }))).toBe(
      `# Kick-off call!\n\nAgree the plan.\n\nWhen: ${new Date(when).toLocaleString()}`,
    );
  });

  it('escapes the marks that would turn model text into links, HTML or formatting', () => {
    expect(actionMarkdown(item('crm-note', { title: 'Budget\n# 50k', detail: '[site](javascript:x) <img src=x> *big* `code`' }))).toBe(
      '# Budget \\# 50k\n\n\\[site\\](javascript:x) \\<img src=x\\> \\*big\\* \\`code\\`',
    );
  });
});

describe('action file names', () => {
  it.each([
    ['Kick-off call!', 'kick-off-call-'],
    ['', 'action'],
    ['?!', '-'],
    ['Déjà vu — Q3 Review', 'd-j-vu-q3-review'],
    ['A'.repeat(50), 'a'.repeat(40)],
  ])('slugs %j as %j', (title, slug) => {
    expect(actionSlug(title)).toBe(slug);
  });

  it('ends in the kind of file', () => {
    expect(actionFileName(item('meeting', { title: '' }), '.ics')).toBe('action.ics');
    expect(actionFileName(item('task', { title: '...' }), '.md')).toBe('-.md');
  });
});
