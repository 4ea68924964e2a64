// Page storage holding saved calls the way the history writes them: the index, then one record per call.
//
//   const page = await openApp(browser, site, { storage: { ...savedCallsStorage([newest, older]) } });

import type { SavedSession } from '../../src/types';

/** The calls in index order, the most recent first. */
export function savedCallsStorage(calls: readonly SavedSession[]): Record<string, string> {
  const index = calls.map(({ id, startedAt, endedAt, profileId, title }) => ({ id, startedAt, endedAt, profileId, title }));
  const records = calls.map((call) => [`Quillory.session.${call.id}`, JSON.stringify(call)]);
  return { 'Quillory.sessions.index': JSON.stringify(index), ...Object.fromEntries(records) };
}
