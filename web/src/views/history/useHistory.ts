// The history panel's part of MainApp: the panel's open flag, the memory search, and opening and
// deleting saved calls.
//
//   const history = useHistory({ calls, meeting, setProfileId: settings.setProfileId, setStatus });
//   {history.historyOpen && <HistoryPanel … onOpen={history.openSavedCall} />}
//
// The saved calls are listed once the history's first read, which runs behind the first screen,
// has landed; the panel opened before says it is reading them.
// After the first screen it starts indexing the saved calls for search, and while that runs the
// status line (unless it says something else) and the panel tell how far it has come. The list
// follows what other tabs of the origin save and delete, and the status line says when a newer
// version opened in another tab closed this one's store.

import { useCallback, useEffect, useState, type Dispatch, type SetStateAction } from 'react';
import type { ScoredChunk } from '../../types';
import type { MeetingController } from '../../meeting/useMeetingController';
import { errorMessage } from '../../lib/errorMessage';
import { formatCount } from '../../lib/formatCount';
import { watchIndexing, type IndexProgress } from '../../history/memoryBuild';
import { searchMemory, startIndexing } from '../../history/memoryOffPage';
import { savedCallLength } from '../../history/savedCallLength';
import { deleteSession, listSessions, loadSession, refreshSessions, watchSessions, type CallStore } from '../../history/callStore';
import { STATUS_UPDATED_ELSEWHERE } from '../../lib/recordStore';

export const MEMORY_SEARCH_COUNT = 6;
export const STATUS_END_CALL_FIRST = 'End the call before opening a saved one.';

/** "Indexing saved calls for search: 120 of 1,000" */
export function indexingStatus(progress: IndexProgress): string {
  return `Indexing saved calls for search: ${formatCount(progress.indexed)} of ${formatCount(progress.total)}`;
}

export function isIndexingStatus(status: string): boolean {
  return status.startsWith('Indexing saved calls for search: ');
}

export function incompleteNotice(progress: IndexProgress): string {
  return `The search index is not complete yet: ${formatCount(progress.indexed)} of ${formatCount(progress.total)} saved calls are indexed. Search again once indexing has finished.`;
}

type MeetingState = Pick<MeetingController, 'call'>;

export interface HistoryArgs {
  calls: CallStore;
  meeting: MeetingState;
  /** Sets the window's profile without storing it as the preference. */
  setProfileId: (id: string) => void;
  setStatus: Dispatch<SetStateAction<string>>;
}

export function useHistory({ calls, meeting, setProfileId, setStatus }: HistoryArgs) {
  const [historyOpen, setHistoryOpen] = useState(false);
  const [memoryQuery, setMemoryQuery] = useState('');
  const [memoryHits, setMemoryHits] = useState<ScoredChunk[]>([]);
  const [memoryNotice, setMemoryNotice] = useState('');
  const [indexingText, setIndexingText] = useState('');
  const [listing, setListing] = useState(() => calls.listing !== null);
  const { call } = meeting;
  const listSaved = useCallback(() => call.perform({ type: 'listSaved', rows: listSessions(calls) }), [call, calls]);

  useEffect(() => {
    // Also when the read landed before this ran: the list is then what it read.
    let mounted = true;
    (calls.listing ?? Promise.resolve()).then(
      () => {
        if (!mounted) return;
        setListing(false);
        listSaved();
      },
      (error: unknown) => {
        if (!mounted) return;
        setListing(false);
        // A page that yielded to a newer version says so already.
        const reason = errorMessage(error);
        if (reason !== STATUS_UPDATED_ELSEWHERE) setStatus(`The saved calls could not be read: ${reason.replace(/\.$/, '')}. They are read again when the history is opened.`);
      },
    );
    return () => {
      mounted = false;
    };
  }, [calls, listSaved, setStatus]);

  useEffect(() => {
    // Indexing can end after this part of the window has gone: nothing is shown then.
    let mounted = true;
    const shown = () => {
      if (!mounted) return;
      const text = calls.indexProgress ? indexingStatus(calls.indexProgress) : '';
      setIndexingText(text);
      setStatus((current) => (current === '' || isIndexingStatus(current) ? text : current));
      // Indexing drops rows whose record is gone; the list follows once it is done.
      if (!calls.indexProgress) listSaved();
    };
    const stopWatching = watchIndexing(calls, shown);
    void startIndexing(calls).checked.then(shown);
    return () => {
      mounted = false;
      stopWatching();
    };
  }, [calls, listSaved, setStatus]);

  useEffect(() => {
    // Another tab's save or delete, heard of: the list follows the store.
    const stopWatching = watchSessions(calls, listSaved);
    let mounted = true;
    void calls.records.yielded.then(() => mounted && setStatus(STATUS_UPDATED_ELSEWHERE));
    return () => {
      mounted = false;
      stopWatching();
    };
  }, [calls, listSaved, setStatus]);

  /** Lists the stored history, read again first when another tab changed it unheard. */
  const listStored = useCallback(async () => {
    if (await refreshSessions(calls).catch(() => false)) listSaved();
  }, [calls, listSaved]);

  const toggleHistory = useCallback(() => {
    listSaved();
    void listStored();
    setHistoryOpen((open) => !open);
  }, [listSaved, listStored]);

  const runMemorySearch = useCallback(async () => {
    if (memoryQuery.trim() === '') {
      setMemoryHits([]);
      setMemoryNotice('');
      return;
    }
    await listStored();
    const answer = await searchMemory(calls, memoryQuery, MEMORY_SEARCH_COUNT);
    setMemoryHits(answer.hits);
    setMemoryNotice(answer.incomplete ? incompleteNotice(answer.incomplete) : '');
  }, [calls, listStored, memoryQuery]);

  const deleteCall = useCallback(
    async (id: string) => {
      try {
        await deleteSession(calls, id);
      } catch (error) {
        setStatus(`The call was not deleted: ${errorMessage(error)}`);
        return;
      }
      listSaved();
    },
    [calls, listSaved, setStatus],
  );

  /**
   * Puts a saved call in place of the window's call. A running call is never replaced: its
   * entries would be lost, and later ones would be saved into the opened record.
   */
  const openSavedCall = useCallback(
    async (id: string) => {
      let record: Awaited<ReturnType<typeof loadSession>>;
      try {
        record = await loadSession(calls, id);
      } catch (error) {
        setStatus(`The call could not be opened: ${errorMessage(error)}`);
        return;
      }
      if (!record) return;
      if (call.get().recording) {
        setStatus(STATUS_END_CALL_FIRST);
        return;
      }
      call.perform({ type: 'loadSaved', record, elapsedSec: savedCallLength(record) });
      setProfileId(record.profileId);
      setHistoryOpen(false);
      setStatus(`Loaded: ${record.title}`);
    },
    [calls, call, setProfileId, setStatus],
  );

  return {
    historyOpen,
    /** While the history's first read runs: the panel has nothing to list yet. */
    listing,
    toggleHistory,
    memoryQuery,
    setMemoryQuery,
    memoryHits,
    memoryNotice,
    indexingText,
    runMemorySearch,
    openSavedCall,
    deleteCall,
  };
}
