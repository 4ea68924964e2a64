// Callbacks kept per object (a call store, say), told together when something about it changed.
//
//   const progress = watchersOf<CallStore>();
//   const stop = progress.watch(calls, redraw);
//   progress.tell(calls);   // redraw runs
//   stop();

export interface Watchers<T extends object> {
  /** Adds `watch` for `of`; the returned function removes it. */
  watch(of: T, watch: () => void): () => void;
  /** Calls every watcher of `of`. */
  tell(of: T): void;
}

export function watchersOf<T extends object>(): Watchers<T> {
  const sets = new WeakMap<T, Set<() => void>>();
  return {
    watch(of, watch) {
      const set = sets.get(of) ?? new Set();
      sets.set(of, set);
      set.add(watch);
      return () => set.delete(watch);
    },
    tell(of) {
      for (const watch of sets.get(of) ?? []) watch();
    },
  };
}
