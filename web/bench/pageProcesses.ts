// The page processes of a benchmark's browser: what its memory figures are read from.
import { readFile, readdir } from 'node:fs/promises';
import { browserProcess } from '../e2e/harness/restartableBrowser';

/** The process ids of the renderers that the profile's browser started (its pages). */
export async function pageProcesses(profile: string): Promise<number[]> {
  const browser = await browserProcess(profile);
  const parents = new Map<number, number>();
  const renderers: number[] = [];
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await readFile(`/proc/${name}/stat`, 'utf8').catch(() => '');
    parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    const args = await readFile(`/proc/${name}/cmdline`, 'utf8').catch(() => '');
    // Chromium rewrites its helpers' command lines into one text, so look for the word in it.
    if (args.includes('--type=renderer')) renderers.push(Number(name));
  }
  const descends = (pid: number): boolean => {
    for (let at = parents.get(pid); at !== undefined && at > 1; at = parents.get(at)) if (at === browser) return true;
    return false;
  };
  return renderers.filter(descends);
}

/** The largest of a figure (in KiB) that one line of each page process's file gives, in MiB. */
export async function largestPageFigureMiB(profile: string, file: string, line: RegExp): Promise<number> {
  let largestKiB = 0;
  for (const pid of await pageProcesses(profile)) {
    const text = await readFile(`/proc/${pid}/${file}`, 'utf8').catch(() => '');
    largestKiB = Math.max(largestKiB, Number(line.exec(text)?.[1] ?? 0));
  }
  return largestKiB / 1024;
}
