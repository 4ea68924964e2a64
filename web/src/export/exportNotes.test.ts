// Both downloads: a link outside the document to an object URL, named by the call's start, and the
// URL released once clicked.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CallNotes } from './callNotes';
import { exportMarkdown, exportPdf } from './exportNotes';
import { callNotesMarkdown } from './notesMarkdown';

const notes: CallNotes = { startedAt: Date.UTC(2026, 3, 2, 8, 9, 10), summary: '## Recap', transcript: 'You: hello' };

function watchDownloads() {
  const blobs: Blob[] = [];
  const clicks: { name: string; href: string; inDocument: boolean }[] = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    blobs.push(blob as Blob);
    return `blob:notes-${blobs.length}`;
  });
  const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicks.push({ name: this.download, href: this.href, inDocument: this.isConnected });
  });
  return { blobs, clicks, revoke };
}

afterEach(() => vi.restoreAllMocks());

describe('exports', () => {
  it('download the Markdown notes as call-notes-<UTC start>.md', async () => {
    const downloads = watchDownloads();
    exportMarkdown(notes);
    expect(downloads.clicks).toEqual([{ name: 'call-notes-2026-04-02-08-09-10.md', href: 'blob:notes-1', inDocument: false }]);
    expect(downloads.blobs[0].type).toBe('text/markdown');
    expect(await downloads.blobs[0].text()).toBe(callNotesMarkdown(notes));
    expect(downloads.revoke).toHaveBeenCalledWith('blob:notes-1');
  });

  it('download a PDF named the same way, loading jsPDF on demand', async () => {
    const downloads = watchDownloads();
    await exportPdf(notes);
    expect(downloads.clicks.map(({ name }) => name)).toEqual(['call-notes-2026-04-02-08-09-10.pdf']);
    expect(downloads.blobs[0].type).toBe('application/pdf');
    expect(await downloads.blobs[0].text()).toMatch(/^%PDF-/);
    expect(downloads.revoke).toHaveBeenCalledWith('blob:notes-1');
  });
});
