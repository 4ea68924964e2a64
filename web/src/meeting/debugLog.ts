// The debug log: at most twelve lines, newest first, each led by the local time of day.

export const DEBUG_LOG_LINES = 12;

export function debugLine(message: string, at: Date): string {
  return `${at.toLocaleTimeString()}  ${message}`;
}

export function pushDebugLine(lines: readonly string[], line: string): string[] {
  return [line, ...lines].slice(0, DEBUG_LOG_LINES);
}
