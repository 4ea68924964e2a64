// Reading texts out of page storage, and telling a full store from other write failures.
//
//   const glossary = readText(pageStorage(), GLOSSARY_KEY) ?? '';
//
// Reads never fail: an unreadable store reads as nothing. Writes are left to the caller, which
// decides what a refused write means for the user.

/** The page's storage; null where the platform refuses it (storage switched off, an opaque origin). */
export function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The text under a key; null when it is absent or the store cannot be read. */
export function readText(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** True for the error a browser raises when a write goes over the storage quota. */
export function isQuotaError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const e = error as { name?: unknown; code?: unknown };
  return (
    e.name === 'QuotaExceededError' ||
    e.name === 'NS_ERROR_DOM_QUOTA_REACHED' ||
    e.code === 22 ||
    e.code === 1014
  );
}
