// The message of anything thrown, for the status line; never empty, since a sentence such as "The
// call was not deleted:" with nothing after it tells the user nothing.

import { isQuotaError } from './storage';

export const REASON_STORAGE_FULL = 'storage is full';

/** Plain words for failures the platform may raise without a message. */
const FAILURES_BY_NAME: Record<string, string> = {
  AbortError: 'the operation was cut short',
  InvalidStateError: 'the storage was closed or is not ready',
  NotFoundError: 'a stored item was not found',
  UnknownError: 'the storage failed (the disk may be full or unreadable)',
  VersionError: 'the storage was written by a newer version of Quillory',
  DataError: 'a stored value could not be read',
  ReadOnlyError: 'the storage did not allow writing',
  TimeoutError: 'the operation took too long',
  NetworkError: 'the network request failed',
};

function errorName(error: unknown): string {
  if (typeof error !== 'object' || error === null) return '';
  const name = (error as { name?: unknown }).name;
  return typeof name === 'string' ? name : '';
}

/** The platform's own text of a failure, which may be empty. */
export function platformText(error: unknown): string {
  if (error instanceof Error || (typeof error === 'object' && error !== null && 'message' in error)) {
    const message = (error as { message?: unknown }).message;
    return typeof message === 'string' ? message : '';
  }
  if (typeof error === 'string') return error;
  if (error === undefined || error === null) return '';
  return String(error);
}

export function errorMessage(error: unknown): string {
  const text = platformText(error).trim();
  // A text that only repeats the name (idb's "AbortError" for a transaction aborted without a reason) says nothing.
  if (text !== '' && text !== errorName(error)) return text;
  if (isQuotaError(error)) return REASON_STORAGE_FULL;
  const name = errorName(error);
  return FAILURES_BY_NAME[name] ?? (name !== '' && name !== 'Error' ? `the platform reported ${name} without saying why` : 'the platform gave no reason');
}
