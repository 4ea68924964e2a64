// The debug log keeps twelve lines, newest first, each led by the local time and two blanks.
import { expect, it } from 'vitest';
import { debugLine, pushDebugLine } from './debugLog';

it('the thirteenth line pushes the oldest out', () => {
  let lines: string[] = [];
  for (let i = 1; i <= 13; i += 1) lines = pushDebugLine(lines, `line ${i}`);
  expect(lines).toHaveLength(12);
  expect(lines[0]).toBe('line 13');
  expect(lines.at(-1)).toBe('line 2');
});

it('a line begins with the local time of day and two blanks', () => {
  const at = new Date(2026, 0, 2, 9, 5, 7);
  expect(debugLine('▶ You (mic) channel started', at)).toBe(`${at.toLocaleTimeString()}  ▶ You (mic) channel started`);
});
