// Runs the benchmarks, each in a process of its own: every bench/*.bench.ts, or the ones named.
//
//   npm run bench                 # all
//   npm run bench -- capture bm25 # bench/capture.bench.ts and bench/bm25.bench.ts

import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const BENCH_DIR = fileURLToPath(new URL('.', import.meta.url));
const SUFFIX = '.bench.ts';

function benchFiles(names: string[]): string[] {
  if (names.length === 0) return readdirSync(BENCH_DIR).filter((name) => name.endsWith(SUFFIX)).sort();
  return names.map((name) => (name.endsWith(SUFFIX) ? name : `${name}${SUFFIX}`));
}

let failures = 0;
for (const file of benchFiles(process.argv.slice(2))) {
  const path = join(BENCH_DIR, file);
  if (!existsSync(path)) {
    console.error(`no benchmark ${file}`);
    failures += 1;
    continue;
  }
  console.log(`== ${file}`);
  const result = spawnSync(process.execPath, ['--import', 'tsx', path], { stdio: 'inherit' });
  if (result.status !== 0) failures += 1;
}
process.exitCode = failures === 0 ? 0 : 1;
