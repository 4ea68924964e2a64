// The message of anything thrown, for the status line: never empty, since "not saved: " with
// nothing after it tells the user nothing.

import { isQuotaError } from './storage';

export const REASON_STORAGE_FULL = 'storage is full';
export const REASON_UNGIVEN = 'it failed without giving a reason';

/** The platform's own text of the failure, which may be empty. */
export function platformText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return String(error);
}

/** The platform's text, or plain words naming the failure when the platform gave none. */
export function errorMessage(error: unknown): string {
  const text = platformText(error);
  if (text.trim() !== '') return text;
  return isQuotaError(error) ? REASON_STORAGE_FULL : REASON_UNGIVEN;
}
