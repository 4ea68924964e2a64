// @vitest-environment node
// Platform failures told in plain words, with the platform's own text kept after them.
import { describe, expect, it } from 'vitest';
import { errorMessage } from './errorMessage';
import { microphoneErrorText, networkErrorText } from './plainErrors';
import { isQuotaError } from './storage';

describe('microphoneErrorText', () => {
  it.each([
    ['a missing device (WebKit)', new DOMException('Invalid constraint', 'OverconstrainedError'), 'no microphone was found (Invalid constraint)'],
    ['a missing device (Chromium)', new DOMException('Requested device not found', 'NotFoundError'), 'no microphone was found (Requested device not found)'],
    ['a refusal', new DOMException('Permission denied', 'NotAllowedError'), 'access to the microphone was not allowed (Permission denied)'],
    ['a busy device with no text', new DOMException('', 'NotReadableError'), 'the microphone is busy or could not be opened'],
    ['a failure of no known kind', new Error('Something else'), 'Something else'],
    ['a bare text', 'shell said no', 'shell said no'],
  ])('tells %s', (_case, error, text) => {
    expect(microphoneErrorText(error)).toBe(text);
  });
});

describe('networkErrorText', () => {
  it('names the host before the platform text', () => {
    expect(networkErrorText('api.groq.com', new TypeError('Load failed'))).toBe(
      'Could not reach api.groq.com: the network request failed (Load failed)',
    );
  });
});

describe('isQuotaError', () => {
  it.each([
    ['null', null, false],
    ['undefined', undefined, false],
    ['a text', 'QuotaExceededError', false],
    ['a quota DOMException', new DOMException('full', 'QuotaExceededError'), true],
    ['an object with code 22', { code: 22 }, true],
    ['an object with code 1014', { code: 1014 }, true],
    ['another error', new Error('nope'), false],
  ])('answers for %s', (_case, error, answer) => {
    expect(isQuotaError(error)).toBe(answer);
  });
});

describe('errorMessage', () => {
  it.each([
    ['the platform text', new Error('The disk is not answering.'), 'The disk is not answering.'],
    ['a full store that gives no text', new DOMException('', 'QuotaExceededError'), 'storage is full'],
    ['a failure that gives no text', new DOMException('', 'UnknownError'), 'it failed without giving a reason'],
    ['blanks only', new Error('  '), 'it failed without giving a reason'],
    ['a thrown text', 'refused', 'refused'],
  ])('names %s', (_, error, message) => {
    expect(errorMessage(error)).toBe(message);
  });
});
