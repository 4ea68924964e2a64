// Console output a test expects (a failure the code under test reports there on purpose): kept out
// of the run's output and handed to the test to check. Vitest puts the console back after each test.
//
//   const logged = captureConsole();
//   ...
//   expect(logged.lines()).toContainEqual(expect.stringMatching(/^The shorter history index/));

import { vi } from 'vitest';

export interface CapturedConsole {
  /** Each warning or error so far, its arguments as text joined by spaces. */
  lines(): string[];
}

export function captureConsole(): CapturedConsole {
  const lines: string[] = [];
  const keep = (...parts: unknown[]) => {
    lines.push(parts.map(String).join(' '));
  };
  vi.spyOn(console, 'warn').mockImplementation(keep);
  vi.spyOn(console, 'error').mockImplementation(keep);
  return { lines: () => [...lines] };
}
