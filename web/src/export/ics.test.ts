// @vitest-environment node
// The calendar file of a meeting item: its exact bytes, its times, and the escaping of its texts.
import { describe, expect, it } from 'vitest';
import type { ActionItem } from '../types';
import { buildIcs, icsEscape, icsTime } from './ics';

const NOW = Date.UTC(2026, 0, 15, 9, 30, 12, 987);
const clock = { now: () => NOW, random: () => 0.5 };
const meeting = (fields: Partial<ActionItem> = {}): ActionItem => ({ type: 'meeting', title: 'Demo', detail: '', ...fields });
const line = (ics: string, name: string) => ics.split('\r\n').find((text) => text.startsWith(`${name}:`));

describe('buildIcs', () => {
  it('writes the thirteen lines of one event, each ended by CR LF', () => {
    const ics = buildIcs(
      meeting({ title: 'Demo; pricing, Q&A', detail: 'Bring the deck\nand C:\\notes', when: '2026-03-02T15:00:00Z', durationMins: 45 }),
      clock,
    );
    expect(ics).toBe(
      'BEGIN:VCALENDAR\r\n' +
        'VERSION:2.0\r\n' +
        'PRODID:-//Quillory//EN\r\n' +
        'CALSCALE:GREGORIAN\r\n' +
        'BEGIN:VEVENT\r\n' +
        `UID:${NOW}-i@Quillory\r\n` +
        'DTSTAMP:20260115T093012Z\r\n' +
        'DTSTART:20260302T150000Z\r\n' +
        'DTEND:20260302T154500Z\r\n' +
        'SUMMARY:Demo\\; pricing\\, Q&A\r\n' +
        'DESCRIPTION:Bring the deck\\nand C:\\\\notes\r\n' +
        'END:VEVENT\r\n' +
        'END:VCALENDAR\r\n',
    );
  });

  it('starts a meeting without a time a day after the press and lets it last 30 minutes', () => {
    const ics = buildIcs(meeting(), clock);
    expect(line(ics, 'DTSTART')).toBe('DTSTART:20260116T093012Z');
    expect(line(ics, 'DTEND')).toBe('DTEND:20260116T100012Z');
    expect(line(buildIcs(meeting({ when: '' }), clock), 'DTSTART')).toBe('DTSTART:20260116T093012Z');
  });

  it('reads a time with an offset as that instant and a bare date as midnight UTC', () => {
    expect(line(buildIcs(meeting({ when: '2026-03-02T15:00:00+02:00' }), clock), 'DTSTART')).toBe('DTSTART:20260302T130000Z');
    expect(line(buildIcs(meeting({ when: '2026-03-02' }), clock), 'DTSTART')).toBe('DTSTART:20260302T000000Z');
  });

  // The call is in January; the press a day later, so a yearless date counts from the call's day.
  it.each([
    ['a date without a year still ahead this year', 'March 5 10:00', new Date(2026, 2, 5, 10, 0)],
    ['a date without a year already past', 'January 3', new Date(2027, 0, 3)],
    ['a date without a year on the call\'s own day', 'Jan 15 4:00 PM', new Date(2026, 0, 15, 16, 0)],
    ['a date that names its year', 'March 5 2025 10:00', new Date(2025, 2, 5, 10, 0)],
    ['a date with a short year', '3/5/27', new Date(2027, 2, 5)],
  ])('reads %s', (_case, when, start) => {
    const ics = buildIcs(meeting({ when }), { now: () => NOW + 24 * 3600_000, random: () => 0.5 }, NOW);
    expect(line(ics, 'DTSTART')).toBe(`DTSTART:${icsTime(start)}`);
  });

  it.each([0, -15])('lets a meeting of %i minutes last the default 30 instead', (durationMins) => {
    const ics = buildIcs(meeting({ when: '2026-03-02T15:00:00Z', durationMins }), clock);
    expect(line(ics, 'DTEND')).toBe('DTEND:20260302T153000Z');
  });

  it('gives every file its own UID', () => {
    let draw = 0;
    const counting = { now: () => NOW, random: () => (draw += 0.25) };
    expect(line(buildIcs(meeting(), counting), 'UID')).not.toBe(line(buildIcs(meeting(), counting), 'UID'));
  });

  it.each([
    ['a time that is no time', { when: 'next Tuesday-ish' }, 'The meeting time "next Tuesday-ish" is not a date and time.'],
    ['a length that is no number', { durationMins: Number.NaN }, 'The meeting length is not a number of minutes.'],
    ['a year no calendar holds', { when: '+020000-01-01T00:00:00Z' }, 'The meeting time is outside the years a calendar file can hold.'],
  ])('refuses %s with the reason', (_case, fields, message) => {
    expect(() => buildIcs(meeting(fields), clock)).toThrow(message);
  });
});

describe('icsTime', () => {
  it('drops the milliseconds instead of rounding them', () => {
    expect(icsTime(new Date(Date.UTC(2026, 11, 31, 23, 59, 59, 999)))).toBe('20261231T235959Z');
  });
});

describe('icsEscape', () => {
  it.each([
    ['plain text', 'Kick-off: agenda', 'Kick-off: agenda'],
    ['a semicolon and a comma', 'a;b,c', 'a\\;b\\,c'],
    ['a backslash', 'C:\\path', 'C:\\\\path'],
    ['a backslash before an n', '\\n', '\\\\n'],
    ['line feeds', 'one\ntwo', 'one\\ntwo'],
    ['CR LF and a lone CR, which would otherwise end the line', 'a\r\nb\rc', 'a\\nb\\nc'],
    ['a property smuggled after a line break', 'x\r\nATTACH:http://evil', 'x\\nATTACH:http://evil'],
    ['other control characters', 'a\u0000b\u001bc\td', 'abc\td'],
  ])('escapes %s', (_case, text, escaped) => {
    expect(icsEscape(text)).toBe(escaped);
  });
});
