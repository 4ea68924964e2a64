// The start table: microphone outcome and share outcome → channels, status, banner, usage request.
import { describe, expect, it } from 'vitest';
import { STATUS_STARTING, startStatus, themStep, trackUrl, youStep, type ThemOutcome } from './startPlan';
import {
  THEM_WARNING_CANCELLED,
  THEM_WARNING_NO_AUDIO_TRACK,
  THEM_WARNING_UNAVAILABLE,
} from './themWarning';

const refusedText = 'Could not start microphone: Permission denied';

describe('the microphone step', () => {
  it.each([
    [{ ok: true } as const, { on: true, debug: '▶ You (mic) channel started' }],
    [{ ok: false, message: 'Permission denied' } as const, { on: false, status: refusedText }],
  ])('%o', (mic, step) => {
    expect(youStep(mic)).toEqual(step);
  });
});

describe('the share step', () => {
  it.each<[string, ThemOutcome, boolean, string | null, string | null, string]>([
    ['shared', { hasStream: true }, true, null, null, '▶ Them (system audio) channel started'],
    ['cancelled', { hasStream: false, reason: 'cancelled' }, false, THEM_WARNING_CANCELLED, 'cancelled', '⚠ Them channel off (cancelled)'],
    ['shared without audio', { hasStream: false, reason: 'no-audio-track' }, false, THEM_WARNING_NO_AUDIO_TRACK, 'no-audio-track', '⚠ Them channel off (no-audio-track)'],
    ['unsupported', { hasStream: false, reason: 'unsupported' }, false, THEM_WARNING_UNAVAILABLE, 'unsupported', '⚠ Them channel off (unsupported)'],
    ['missing without a reason', { hasStream: false }, false, THEM_WARNING_UNAVAILABLE, 'na', '⚠ Them channel off (unavailable)'],
  ])('%s', (_case, capture, on, themWarning, trackReason, debug) => {
    expect(themStep(capture)).toEqual({ on, themWarning, trackReason, debug });
  });
});

describe('the status once both captures answered', () => {
  it.each([
    [{ you: true, them: true }, STATUS_STARTING, 'Recording — You + Them'],
    [{ you: true, them: false }, STATUS_STARTING, 'Recording — You only'],
    [{ you: false, them: true }, refusedText, refusedText],
    [{ you: false, them: false }, refusedText, refusedText],
  ])('%o after "%s"', (channels, statusSoFar, status) => {
    expect(startStatus(channels, statusSoFar)).toBe(status);
  });
});

describe('the usage address', () => {
  it('sits under the hosted base and cannot be bent by the reason', () => {
    expect(trackUrl('https://svc.example', 'cancelled')).toBe('https://svc.example/track?e=them_no_audio&v=cancelled');
    expect(trackUrl('/hosted', 'a&e=x#y')).toBe('/hosted/track?e=them_no_audio&v=a%26e%3Dx%23y');
  });
});
