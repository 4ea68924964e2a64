// Reading structured values out of page storage, and telling a full store from other write failures.
//
//   const docs = readJson(localStorage, 'Quillory.kb.docs', [], isDocList);
//
// An unreadable or wrong-shaped value yields the fallback; writes are left to the caller, which
// decides what a refused write means for the user.

export function readJson<T>(
  storage: Storage,
  key: string,
  fallback: T,
  isShape: (value: unknown) => value is T,
): T {
  let raw: string | null;
  try {
    raw = storage.getItem(key);
  } catch {
    return fallback;
  }
  if (raw === null) return fallback;
  try {
    const value: unknown = JSON.parse(raw);
    return isShape(value) ? value : fallback;
  } catch {
    return fallback;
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
