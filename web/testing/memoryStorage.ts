// A page-storage stand-in that can be told to refuse writes the way a full browser store does.
//
//   const storage = createMemoryStorage({ 'Quillory.profile': 'board' });
//   storage.refuseWrites((key) => key === 'Quillory.sessions.index');   // QuotaExceededError, code 22

export interface MemoryStorage extends Storage {
  /** Writes (setItem) to keys the predicate accepts throw a quota error until `acceptWrites`. */
  refuseWrites(refuse?: (key: string) => boolean): void;
  acceptWrites(): void;
  /** Every key and value, for assertions. */
  snapshot(): Record<string, string>;
}

export function quotaError(): DOMException {
  return new DOMException("Failed to execute 'setItem' on 'Storage': the quota has been exceeded.", 'QuotaExceededError');
}

export function createMemoryStorage(initial: Record<string, string> = {}): MemoryStorage {
  const items = new Map<string, string>(Object.entries(initial));
  let refuse: ((key: string) => boolean) | null = null;
  return {
    get length() {
      return items.size;
    },
    key: (index) => [...items.keys()][index] ?? null,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      if (refuse?.(key)) throw quotaError();
      items.set(key, String(value));
    },
    removeItem: (key) => {
      items.delete(key);
    },
    clear: () => items.clear(),
    refuseWrites: (predicate = () => true) => {
      refuse = predicate;
    },
    acceptWrites: () => {
      refuse = null;
    },
    snapshot: () => Object.fromEntries(items),
  };
}
