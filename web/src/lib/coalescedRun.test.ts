// @vitest-environment node
// A coalesced run: rounds never overlap, changes meanwhile cost one more round, and a failure ends the run.
import { describe, expect, it } from 'vitest';
import { coalescedRun } from './coalescedRun';

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Rounds that end when the test says, counting how many ran and how many ran at once. */
function heldRounds(fail = (_round: number) => false) {
  const ends: Array<() => void> = [];
  const seen = { rounds: 0, atOnce: 0, mostAtOnce: 0 };
  const round = () =>
    new Promise<void>((resolve, reject) => {
      const number = ++seen.rounds;
      seen.mostAtOnce = Math.max(seen.mostAtOnce, ++seen.atOnce);
      ends.push(() => {
        seen.atOnce--;
        if (fail(number)) reject(new Error(`round ${number} failed`));
        else resolve();
      });
    });
  const endRound = async () => {
    ends.shift()?.();
    await settle();
  };
  return { round, seen, ends, endRound };
}

describe('coalescedRun', () => {
  it.each([
    { meanwhile: [0], rounds: 1 },
    { meanwhile: [1], rounds: 2 },
    { meanwhile: [5], rounds: 2 },
    { meanwhile: [1, 1], rounds: 3 },
    { meanwhile: [3, 0], rounds: 2 },
    { meanwhile: [1, 3, 1], rounds: 4 },
  ])('requests made during the rounds $meanwhile run $rounds rounds, one at a time', async ({ meanwhile, rounds }) => {
    const { round, seen, ends, endRound } = heldRounds();
    const request = coalescedRun(round);
    let settled = false;
    const run = request();
    void run.then(() => {
      settled = true;
    });
    const promises = [run];
    for (let index = 0; ends.length > 0; index++) {
      for (let n = 0; n < (meanwhile[index] ?? 0); n++) promises.push(request());
      expect(settled).toBe(false);
      await endRound();
    }
    expect(seen.rounds).toBe(rounds);
    expect(seen.mostAtOnce).toBe(1);
    expect(settled).toBe(true);
    expect(new Set(promises)).toEqual(new Set([run]));
  });

  it('starts a new run at a request after the last one settled', async () => {
    const { round, seen, endRound } = heldRounds();
    const request = coalescedRun(round);
    const first = request();
    await endRound();
    await first;
    const second = request();
    expect(second).not.toBe(first);
    expect(seen.rounds).toBe(2);
    await endRound();
    await second;
  });

  it('ends the run at a failed round, tells it once, and starts anew at the next request', async () => {
    const { round, seen, endRound } = heldRounds((number) => number === 1);
    const told: unknown[] = [];
    const request = coalescedRun(round, (error) => told.push(error));
    const run = request();
    void request();
    await endRound();
    await expect(run).resolves.toBeUndefined();
    expect(seen.rounds).toBe(1);
    expect(told).toEqual([new Error('round 1 failed')]);

    const next = request();
    expect(seen.rounds).toBe(2);
    await endRound();
    await expect(next).resolves.toBeUndefined();
    expect(told).toHaveLength(1);
  });

  it('rejects with the failure when no one is to be told, and starts anew at the next request', async () => {
    const { round, seen, endRound } = heldRounds((number) => number === 1);
    const request = coalescedRun(round);
    const run = request();
    const caught = expect(run).rejects.toThrow('round 1 failed');
    await endRound();
    await caught;
    void request();
    expect(seen.rounds).toBe(2);
    await endRound();
  });

  it('keeps going after a round that fails at once, before it could wait', async () => {
    let calls = 0;
    const request = coalescedRun(() => {
      calls++;
      if (calls === 1) throw new Error('refused at once');
      return Promise.resolve();
    });
    await expect(request()).rejects.toThrow('refused at once');
    await expect(request()).resolves.toBeUndefined();
    expect(calls).toBe(2);
  });
});
