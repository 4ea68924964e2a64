// The start table: microphone outcome × share outcome → channels, status, banner, usage request.
import { describe, expect, it } from 'vitest';
import { planStart, trackUrl, type MicOutcome, type ThemOutcome } from './startPlan';
import {
  THEM_WARNING_CANCELLED,
  THEM_WARNING_NO_AUDIO_TRACK,
  THEM_WARNING_UNAVAILABLE,
} from './themWarning';

const micOk: MicOutcome = { ok: true };
const micRefused: MicOutcome = { ok: false, message: 'Permission denied' };
const shared: ThemOutcome = { hasStream: true };
const cancelled: ThemOutcome = { hasStream: false, reason: 'cancelled' };
const noAudio: ThemOutcome = { hasStream: false, reason: 'no-audio-track' };
const unsupported: ThemOutcome = { hasStream: false, reason: 'unsupported' };
const refusedText = 'Could not start microphone: Permission denied';

describe('planStart', () => {
  it.each([
    [micOk, shared, { you: true, them: true }, true, 'Recording — You + Them', null, null],
    [micOk, cancelled, { you: true, them: false }, true, 'Recording — You only', THEM_WARNING_CANCELLED, 'cancelled'],
    [micOk, noAudio, { you: true, them: false }, true, 'Recording — You only', THEM_WARNING_NO_AUDIO_TRACK, 'no-audio-track'],
    [micOk, unsupported, { you: true, them: false }, true, 'Recording — You only', THEM_WARNING_UNAVAILABLE, 'unsupported'],
    [micRefused, shared, { you: false, them: true }, true, refusedText, null, null],
    [micRefused, cancelled, { you: false, them: false }, false, refusedText, THEM_WARNING_CANCELLED, 'cancelled'],
    [micRefused, noAudio, { you: false, them: false }, false, refusedText, THEM_WARNING_NO_AUDIO_TRACK, 'no-audio-track'],
    [micRefused, unsupported, { you: false, them: false }, false, refusedText, THEM_WARNING_UNAVAILABLE, 'unsupported'],
  ])('mic %o, share %o', (mic, capture, channels, recording, status, themWarning, trackReason) => {
    const plan = planStart(mic, capture);
    expect(plan.channels).toEqual(channels);
    expect(plan.recording).toBe(recording);
    expect(plan.status).toBe(status);
    expect(plan.themWarning).toBe(themWarning);
    expect(plan.trackReason).toBe(trackReason);
  });

  it('logs each channel that started and names the reason of a missing share', () => {
    expect(planStart(micOk, shared).debug).toEqual([
      '▶ You (mic) channel started',
      '▶ Them (system audio) channel started',
    ]);
    expect(planStart(micRefused, cancelled).debug).toEqual(['⚠ Them channel off (cancelled)']);
  });

  it('a missing share without a reason reads "unavailable" and reports "na"', () => {
    const plan = planStart(micOk, { hasStream: false });
    expect(plan.debug).toContain('⚠ Them channel off (unavailable)');
    expect(plan.trackReason).toBe('na');
    expect(plan.themWarning).toBe(THEM_WARNING_UNAVAILABLE);
  });

  it('the usage address sits under the hosted base and cannot be bent by the reason', () => {
    expect(trackUrl('https://svc.example', 'cancelled')).toBe('https://svc.example/track?e=them_no_audio&v=cancelled');
    expect(trackUrl('/hosted', 'a&e=x#y')).toBe('/hosted/track?e=them_no_audio&v=a%26e%3Dx%23y');
  });
});
