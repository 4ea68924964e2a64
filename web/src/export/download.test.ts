// Downloads and mail drafts handed to the desktop shell: the page hears whether the shell could
// save the file or find a mail program, and says so instead of claiming success.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../testing/fakeShell';
import { pageActionEnvironment } from '../pageServices';
import { DOWNLOAD_DONE_EVENT, downloadBlob } from './download';

let shell: FakeShell | undefined;
afterEach(() => {
  shell?.remove();
  vi.restoreAllMocks();
});

function clickedUrls(): string[] {
  const urls: string[] = [];
  let made = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:quillory://localhost/${++made}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    urls.push(this.href);
  });
  return urls;
}

// Lets the page's listener registration and click run.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('a download in the desktop shell', () => {
  it('settles with the shell’s outcome for its own object URL only', async () => {
    shell = installFakeShell();
    const urls = clickedUrls();
    const saved = downloadBlob(new Blob(['a']), 'notes.md');
    const refused = downloadBlob(new Blob(['b']), 'notes.md');
    await settle();
    expect(urls).toHaveLength(2);
    shell.deliver(DOWNLOAD_DONE_EVENT, { url: 'blob:elsewhere', error: 'not ours' });
    shell.deliver(DOWNLOAD_DONE_EVENT, { url: urls[1], error: 'cannot create the download folder /home/u/Downloads: Not a directory' });
    shell.deliver(DOWNLOAD_DONE_EVENT, { url: urls[0], name: 'notes (1).md' });
    await expect(saved).resolves.toBeUndefined();
    await expect(refused).rejects.toThrow(
      'The file could not be saved: cannot create the download folder /home/u/Downloads: Not a directory',
    );
    expect(shell.listenerCount(DOWNLOAD_DONE_EVENT)).toBe(1);
  });
});

describe('a mail draft in the desktop shell', () => {
  it('goes to the opener and fails with its reason when no mail program takes it', async () => {
    shell = installFakeShell();
    shell.fail('plugin:opener|open_url', 'No application is set up to open mailto: links');
    await expect(pageActionEnvironment().openMailDraft('mailto:?subject=x')).rejects.toThrow(
      'No application is set up to open mailto: links',
    );
    expect(shell.callsTo('plugin:opener|open_url')).toEqual([{ url: 'mailto:?subject=x' }]);
  });
});
