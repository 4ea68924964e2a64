// Where the browser tests keep what they make: the test build of the pages and the speech fixtures.
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

export const WEB_DIR = fileURLToPath(new URL('../..', import.meta.url));
export const OUT_DIR = join(WEB_DIR, 'e2e', '.out');
export const TEST_DIST_DIR = join(OUT_DIR, 'dist');
export const FIXTURE_DIR = join(OUT_DIR, 'fixtures');

/** The build settings of the test pages: the stand-ins sit below these paths of the test site. */
export const TEST_BUILD_ENV = {
  VITE_GROQ_BASE: '/groq/openai/v1',
  VITE_HOSTED_BASE: '/hosted',
  VITE_OLLAMA_BASE: '/ollama',
} as const;
