// The saved-call history in page storage: one record per call and an index of their summary
// fields, the most recently saved call first.
//
//   const saved = saveSession(localStorage, { id, startedAt, endedAt, profileId, entries, summary, followUp });
//   listSessions(localStorage)[0].id === saved.id;
//
// Writes throw what storage throws (a full store refuses them); the caller shows the message.
// An index that cannot be read is rebuilt from the records, so no saved call is ever hidden.

import { readJson } from '../lib/storage';
import type { SavedSession, SessionMeta, TranscriptEntry } from '../types';

export const SESSIONS_INDEX_KEY = 'Quillory.sessions.index';
export const SESSION_KEY_PREFIX = 'Quillory.session.';

const TITLE_LIMIT = 60;
const UNTITLED = 'Untitled call';

/** What `saveSession` accepts: a call whose title may still be missing or empty. */
export type SessionToSave = Omit<SavedSession, 'title'> & { title?: string };

export interface SessionText {
  meta: SessionMeta;
  text: string;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

function isSessionMeta(value: unknown): value is SessionMeta {
  return (
    isObject(value) &&
    typeof value.id === 'string' &&
    typeof value.startedAt === 'number' &&
    typeof value.endedAt === 'number' &&
    typeof value.profileId === 'string' &&
    typeof value.title === 'string'
  );
}

function isIndex(value: unknown): value is SessionMeta[] {
  return Array.isArray(value) && value.every(isSessionMeta);
}

function isEntry(value: unknown): value is TranscriptEntry {
  return isObject(value) && typeof value.speaker === 'string' && typeof value.text === 'string';
}

function isSavedSession(value: unknown): value is SavedSession {
  return (
    isSessionMeta(value) &&
    Array.isArray((value as SavedSession).entries) &&
    (value as SavedSession).entries.every(isEntry) &&
    typeof (value as SavedSession).summary === 'string' &&
    typeof (value as SavedSession).followUp === 'string'
  );
}

function metaOf(session: SavedSession): SessionMeta {
  return {
    id: session.id,
    startedAt: session.startedAt,
    endedAt: session.endedAt,
    profileId: session.profileId,
    title: session.title,
  };
}

/** The first non-blank entry text, cut to 57 characters and "…" when longer than 60. */
export function sessionTitle(entries: readonly TranscriptEntry[]): string {
  const first = entries.find((entry) => entry.text.trim() !== '');
  if (!first) return UNTITLED;
  return first.text.length > TITLE_LIMIT ? `${first.text.slice(0, TITLE_LIMIT - 3)}…` : first.text;
}

/** The index in stored order; when it is missing or unreadable, the rows rebuilt from the records. */
export function listSessions(storage: Storage): SessionMeta[] {
  return readJson<SessionMeta[] | null>(storage, SESSIONS_INDEX_KEY, null, isIndex) ?? rebuildIndex(storage);
}

// Latest save first, as a well-kept index orders them.
function rebuildIndex(storage: Storage): SessionMeta[] {
  const rows: SessionMeta[] = [];
  for (const key of storedKeys(storage)) {
    if (!key.startsWith(SESSION_KEY_PREFIX)) continue;
    const id = key.slice(SESSION_KEY_PREFIX.length);
    const session = loadSession(storage, id);
    if (session?.id === id) rows.push(metaOf(session));
  }
  return rows.sort((a, b) => b.endedAt - a.endedAt || b.startedAt - a.startedAt);
}

function storedKeys(storage: Storage): string[] {
  try {
    return Array.from({ length: storage.length }, (_, i) => storage.key(i)).filter((key): key is string => key !== null);
  } catch {
    return [];
  }
}

/** The record of a call, or null when it is absent, empty, unreadable or not a saved call. */
export function loadSession(storage: Storage, id: string): SavedSession | null {
  return readJson<SavedSession | null>(storage, SESSION_KEY_PREFIX + id, null, isSavedSession);
}

/**
 * Stores the call under its id, replacing an earlier save, and moves its row to the front.
 * When the index write is refused the earlier record is put back (or the new one removed), so the
 * failure leaves the history as it was.
 */
export function saveSession(storage: Storage, session: SessionToSave): SavedSession {
  const record: SavedSession = { ...session, title: session.title ? session.title : sessionTitle(session.entries) };
  const key = SESSION_KEY_PREFIX + record.id;
  const index = [metaOf(record), ...listSessions(storage).filter((row) => row.id !== record.id)];
  const earlier = storage.getItem(key);

  storage.setItem(key, JSON.stringify(record));
  try {
    storage.setItem(SESSIONS_INDEX_KEY, JSON.stringify(index));
  } catch (error) {
    restoreRecord(storage, key, earlier);
    throw error;
  }
  return record;
}

// Should even the earlier record not fit back, the new one stays: a call is never lost for it.
function restoreRecord(storage: Storage, key: string, earlier: string | null): void {
  try {
    if (earlier === null) storage.removeItem(key);
    else storage.setItem(key, earlier);
  } catch {
    // The new record remains under its own key; the index still lists the call.
  }
}

/**
 * Removes a call and its row. The index is written first, so a refused write leaves the call
 * listed and loadable rather than listed without a record.
 */
export function deleteSession(storage: Storage, id: string): void {
  storage.setItem(SESSIONS_INDEX_KEY, JSON.stringify(listSessions(storage).filter((row) => row.id !== id)));
  storage.removeItem(SESSION_KEY_PREFIX + id);
}

/** Each indexed call with its transcript as text, for the memory search; "" for a missing record. */
export function sessionTexts(storage: Storage): SessionText[] {
  return listSessions(storage).map((meta) => {
    const session = loadSession(storage, meta.id);
    const text = session ? session.entries.map((entry) => `${entry.speaker}: ${entry.text}`).join('\n') : '';
    return { meta, text };
  });
}
