// The notes' content and file names: the follow-up section, the UTC stamp against the local date.
import { afterEach, describe, expect, it } from 'vitest';
import type { TranscriptEntry } from '../types';
import { buildCallNotes, fileStamp, notesFileName } from './callNotes';
import { callNotesMarkdown } from './notesMarkdown';

const entry = (t: number, speaker: 'You' | 'Them', text: string): TranscriptEntry => ({ id: `${t}-x`, t, speaker, text });
const originalZone = process.env.TZ;

afterEach(() => {
  process.env.TZ = originalZone;
});

describe('buildCallNotes', () => {
  it('puts the follow-up straight under the summary, after a single line break', () => {
    const notes = buildCallNotes({ startedAt: 1, summaryText: '## Recap\n- price agreed', followUpText: 'Hi Dana,', entries: [] });
    expect(notes.summary).toBe('## Recap\n- price agreed\n## Follow-up Email\n\nHi Dana,');
  });

  it('has no follow-up section without a follow-up', () => {
    expect(buildCallNotes({ startedAt: 1, summaryText: 'Recap', followUpText: '', entries: [] }).summary).toBe('Recap');
  });

  it('writes the transcript by time, whatever order the entries arrived in', () => {
    const notes = buildCallNotes({
      startedAt: 1,
      summaryText: '',
      followUpText: '',
      entries: [entry(20, 'Them', 'Sounds good.'), entry(10, 'You', 'Shall we start?')],
    });
    expect(notes.transcript).toBe('You: Shall we start?\nThem: Sounds good.');
  });
});

describe('file names', () => {
  it('stamp the moment in UTC with dashes only', () => {
    expect(fileStamp(Date.UTC(2026, 0, 5, 7, 8, 9, 999))).toBe('2026-01-05-07-08-09');
  });

  it('name the previous day for a call just after local midnight east of UTC, while the notes say the local day', () => {
    process.env.TZ = 'Etc/GMT-1';
    const startedAt = Date.UTC(2026, 2, 1, 23, 30);
    expect(new Date(startedAt).getDate()).toBe(2);
    const notes = buildCallNotes({ startedAt, summaryText: 'Recap', followUpText: '', entries: [] });
    expect(notesFileName(notes, 'md')).toBe('call-notes-2026-03-01-23-30-00.md');
    expect(callNotesMarkdown(notes)).toContain(`**Date:** ${new Date(startedAt).toLocaleString()}\n`);
  });

  it('stay the same for a second export of the call', () => {
    const notes = buildCallNotes({ startedAt: Date.UTC(2026, 5, 1, 9), summaryText: 'a', followUpText: '', entries: [] });
    const later = buildCallNotes({ startedAt: Date.UTC(2026, 5, 1, 9), summaryText: 'a', followUpText: 'b', entries: [] });
    expect(notesFileName(later, 'pdf')).toBe(notesFileName(notes, 'pdf'));
  });
});
