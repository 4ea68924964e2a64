// A call's length as the summary's head shows it: whole minutes, then two-digit seconds (0:42, 12:07).

export function callLengthText(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}
