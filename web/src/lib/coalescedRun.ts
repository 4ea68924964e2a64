// One run of a piece of work at a time: a request while it runs asks for one more round after the
// current one, however many requests came meanwhile, so the last change is always looked at.

/**
 * Returns the function that requests a round of `round`. The rounds of one run follow each other;
 * every request of the run gets the same promise, which settles once a round has ended with no
 * request since it began. A round that fails ends the run: `failed` is told once and the promise
 * settles; without `failed` the promise rejects with the failure. The next request starts anew.
 */
export function coalescedRun(round: () => Promise<void>, failed?: (error: unknown) => void): () => Promise<void> {
  let running = false;
  let again = false;
  let run: Promise<void> = Promise.resolve();

  const rounds = async () => {
    try {
      while (again) {
        again = false;
        await round();
      }
    } catch (error) {
      if (!failed) throw error;
      failed(error);
    } finally {
      running = false;
    }
  };

  return () => {
    again = true;
    if (running) return run;
    running = true;
    run = rounds();
    return run;
  };
}
