// The calendar file of a meeting action item: one iCalendar event (RFC 5545) with CRLF line ends.
//
//   const text = buildIcs(item);                 // start from `when`, else a day from now
//   downloadText('kick-off.ics', 'text/calendar', text);
//
// Summary and description are model output; they are escaped so that no text can end its line
// and add properties of its own.

import type { ActionItem } from '../types';
import { readMeetingTime } from './meetingTime';

export interface IcsClock {
  now(): number;
  random(): number;
}

const systemClock: IcsClock = { now: () => Date.now(), random: () => Math.random() };

const DAY_MS = 24 * 60 * 60 * 1000;
const DEFAULT_DURATION_MINS = 30;
const MINUTE_MS = 60 * 1000;

/** The instant in UTC as YYYYMMDDTHHMMSSZ; milliseconds are dropped. */
export function icsTime(instant: Date): string {
  const year = instant.getUTCFullYear();
  if (!Number.isFinite(year) || year < 0 || year > 9999) {
    throw new Error('The meeting time is outside the years a calendar file can hold.');
  }
  return instant.toISOString().slice(0, 19).replace(/[-:]/g, '') + 'Z';
}

/**
 * Escapes a TEXT value: backslash, semicolon and comma get a backslash, each line break becomes
 * "\n". A carriage return counts as a line break too, and other control characters, which a TEXT
 * value may not hold, are dropped.
 */
export function icsEscape(text: string): string {
  return text
    .replace(/[\\;,]/g, (mark) => `\\${mark}`)
    .replace(/\r\n|\r|\n/g, '\\n')
    .replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, '');
}

function meetingStart(when: string | undefined, now: number, callTime: number): Date {
  if (when === undefined || when === '') return new Date(now + DAY_MS);
  const start = readMeetingTime(when, callTime);
  if (start === null) throw new Error(`The meeting time "${when}" is not a date and time.`);
  return start;
}

// A length of none or less would end the event before it starts: such a length counts as absent.
function meetingEnd(start: Date, durationMins: number | undefined): Date {
  const minutes = durationMins === undefined || durationMins <= 0 ? DEFAULT_DURATION_MINS : durationMins;
  if (!Number.isFinite(minutes)) throw new Error('The meeting length is not a number of minutes.');
  const end = new Date(start.getTime() + minutes * MINUTE_MS);
  if (Number.isNaN(end.getTime())) throw new Error('The meeting ends outside the dates a calendar can hold.');
  return end;
}

/**
 * Throws, with the reason, when the item's time or length cannot be read. A date without a year is
 * the next such date from `callTime` (the start of the call the item came from).
 */
export function buildIcs(item: ActionItem, clock: IcsClock = systemClock, callTime = clock.now()): string {
  const now = clock.now();
  const start = meetingStart(item.when, now, callTime);
  const end = meetingEnd(start, item.durationMins);
  const lines = [
    'BEGIN:VCALENDAR',
    'VERSION:2.0',
    'PRODID:-//Quillory//EN',
    'CALSCALE:GREGORIAN',
    'BEGIN:VEVENT',
    `UID:${now}-${clock.random().toString(36).slice(2, 12)}@Quillory`,
    `DTSTAMP:${icsTime(new Date(now))}`,
    `DTSTART:${icsTime(start)}`,
    `DTEND:${icsTime(end)}`,
    `SUMMARY:${icsEscape(item.title)}`,
    `DESCRIPTION:${icsEscape(item.detail)}`,
    'END:VEVENT',
    'END:VCALENDAR',
  ];
  return lines.map((line) => `${line}\r\n`).join('');
}
