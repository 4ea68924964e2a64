// Platform failures in words a person can read: a plain sentence first, the platform's own text
// after it in parentheses, so that "Invalid constraint" or "Load failed" is never all a user sees.
//
//   microphoneErrorText(new DOMException('Invalid constraint', 'OverconstrainedError'));
//   // → "no microphone was found (Invalid constraint)"

import { errorMessage, platformText } from './errorMessage';

const MICROPHONE_FAILURES: Record<string, string> = {
  NotFoundError: 'no microphone was found',
  OverconstrainedError: 'no microphone was found',
  DevicesNotFoundError: 'no microphone was found',
  NotAllowedError: 'access to the microphone was not allowed',
  PermissionDeniedError: 'access to the microphone was not allowed',
  SecurityError: 'access to the microphone was not allowed',
  NotReadableError: 'the microphone is busy or could not be opened',
  TrackStartError: 'the microphone is busy or could not be opened',
  AbortError: 'the microphone is busy or could not be opened',
};

function withPlatformText(sentence: string, error: unknown): string {
  const text = platformText(error).trim();
  return text === '' || text === sentence ? sentence : `${sentence} (${text})`;
}

function errorName(error: unknown): string {
  if (typeof error !== 'object' || error === null) return '';
  const name = (error as { name?: unknown }).name;
  return typeof name === 'string' ? name : '';
}

/** Why the microphone did not open; a failure of no known kind keeps the platform's text alone. */
export function microphoneErrorText(error: unknown): string {
  const sentence = MICROPHONE_FAILURES[errorName(error)];
  return sentence === undefined ? errorMessage(error) : withPlatformText(sentence, error);
}

/** A request that got no reply at all: the platform raises a TypeError with its own short text. */
export function isNetworkFailure(error: unknown): boolean {
  return error instanceof TypeError;
}

export function networkErrorText(host: string, error: unknown): string {
  return withPlatformText(`Could not reach ${host}: the network request failed`, error);
}
