// @vitest-environment node
// scripts/setup.sh on a machine faked through PATH: what starting the app installs, what testing adds,
// and the check that lets a second start skip the package query.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

const SETUP = new URL('../../scripts/setup.sh', import.meta.url).pathname;

const roots: string[] = [];
afterEach(() => roots.splice(0).forEach((root) => rmSync(root, { recursive: true, force: true })));

function fakeMachine(installed: string[]) {
  const root = mkdtempSync(join(tmpdir(), 'quillory-setup-'));
  roots.push(root);
  mkdirSync(join(root, 'scripts'));
  copyFileSync(SETUP, join(root, 'scripts/setup.sh'));
  const bin = join(root, 'bin');
  mkdirSync(bin);
  const log = join(root, 'calls.log');
  writeFileSync(join(root, 'installed'), installed.join('\n') + '\n');
  const tool = (name: string, body: string) => {
    writeFileSync(join(bin, name), `#!/usr/bin/env bash\n${body}\n`);
    chmodSync(join(bin, name), 0o755);
  };
  // Answers for the packages it was asked about, as dpkg-query -W does: "ii name" when installed.
  tool('dpkg-query', `echo "dpkg-query" >> ${log}\nfor p in "$@"; do grep -qx -- "$p" ${root}/installed && echo "ii $p"; done; true`);
  tool('apt-get', `echo "apt-get $*" >> ${log}`);
  tool('sudo', '"$@"');
  const setup = (part: string) =>
    execFileSync('bash', ['-c', `source ${root}/scripts/setup.sh; quillory_install_debian_packages ${part}`], {
      env: { ...process.env, PATH: `${bin}:${process.env.PATH}` },
    });
  const list = (name: string) =>
    execFileSync('bash', ['-c', `source ${root}/scripts/setup.sh; printf '%s\\n' "\${${name}[@]}"`]).toString().trim().split('\n');
  const calls = () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n') : []);
  return { root, setup, list, calls };
}

describe('scripts/setup.sh', () => {
  it('installs for running only what running needs, adds the test tools for testing, and skips a second check', () => {
    const machine = fakeMachine([]);
    const run = machine.list('quillory_run_packages');
    const testing = machine.list('quillory_test_packages');
    expect(run).toEqual(expect.arrayContaining(['libwebkit2gtk-4.1-dev', 'fonts-wqy-microhei', 'fonts-lohit-deva']));
    for (const tool of ['chromium', 'xvfb', 'libgtest-dev', 'libbenchmark-dev', 'espeak-ng', 'sox', 'gnome-keyring']) {
      expect(run).not.toContain(tool);
      expect(testing).toContain(tool);
    }

    const ready = fakeMachine(run);
    ready.setup('run');
    expect(ready.calls()).toEqual(['dpkg-query']);
    ready.setup('run');
    expect(ready.calls()).toEqual(['dpkg-query']);

    ready.setup('test');
    expect(ready.calls()).toEqual([
      'dpkg-query',
      'dpkg-query',
      'apt-get update -qq',
      `apt-get install -y -qq --no-install-recommends ${testing.join(' ')}`,
    ]);
    expect(existsSync(join(ready.root, '.cache/debian-packages-checked-test'))).toBe(false);
    // A few shells in a row: the limit only catches a hang.
  }, 120_000);
});
