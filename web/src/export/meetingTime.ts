// When a meeting action item starts, read from the model's `when` text.
//
//   readMeetingTime('March 5 10:00', callTime);   // the next 5 March from the call's day, not 2001
//
// The platform's lenient parser takes a date that names no year as 2001; such a date is placed at
// its next occurrence on or after the day of the call, which is what someone saying it meant.

const NAMES_YEAR = /\d{4}|\b\d{1,2}[/.-]\d{1,2}[/.-]\d{2}\b|'\d{2}\b/;

/** The start the text names, or null when it names no date and time. */
export function readMeetingTime(when: string, callTime: number): Date | null {
  const parsed = new Date(when);
  if (Number.isNaN(parsed.getTime())) return null;
  if (NAMES_YEAR.test(when)) return parsed;
  const callDay = new Date(callTime);
  callDay.setHours(0, 0, 0, 0);
  const next = new Date(parsed);
  next.setFullYear(callDay.getFullYear());
  if (next < callDay) next.setFullYear(callDay.getFullYear() + 1);
  return next;
}
