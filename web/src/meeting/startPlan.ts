// What a call start makes of its two captures: the channels, the status line, the banner, the log,
// and whether the usage request for missing participant audio goes out.
//
//   themStep({ hasStream: false, reason: 'cancelled' });
//   // → off, the banner for "cancelled", trackReason "cancelled"
//   startStatus({ you: true, them: false }, STATUS_STARTING);   // "Recording — You only"

import type { CaptureFailure } from '../capture/types';
import { themWarningFor } from './themWarning';

export type MicOutcome = { ok: true } | { ok: false; message: string };

export interface ThemOutcome {
  hasStream: boolean;
  reason?: string;
}

export interface Channels {
  you: boolean;
  them: boolean;
}

export interface YouStep {
  on: boolean;
  /** Set only when the microphone failed; the start goes on. */
  status?: string;
  debug?: string;
}

export interface ThemStep {
  on: boolean;
  themWarning: string | null;
  /** The `v` of the usage request, or null when the other participants can be heard. */
  trackReason: string | null;
  debug: string;
}

export const STATUS_BOTH = 'Recording — You + Them';
export const STATUS_YOU_ONLY = 'Recording — You only';
export const STATUS_STARTING = 'Starting…';

export function youStep(mic: MicOutcome): YouStep {
  if (mic.ok) return { on: true, debug: '▶ You (mic) channel started' };
  return { on: false, status: `Could not start microphone: ${mic.message}` };
}

export function themStep(capture: ThemOutcome): ThemStep {
  if (capture.hasStream) {
    return { on: true, themWarning: null, trackReason: null, debug: '▶ Them (system audio) channel started' };
  }
  return {
    on: false,
    themWarning: themWarningFor(capture.reason as CaptureFailure | undefined),
    trackReason: capture.reason || 'na',
    debug: `⚠ Them channel off (${capture.reason || 'unavailable'})`,
  };
}

/** The status once both captures have answered; a microphone failure stays when You is off. */
export function startStatus(channels: Channels, statusSoFar: string): string {
  if (channels.you && channels.them) return STATUS_BOTH;
  if (channels.you) return STATUS_YOU_ONLY;
  return statusSoFar;
}

/** The hosted service's usage address for a start without the other participants' audio. */
export function trackUrl(base: string, reason: string): string {
  return `${base}/track?e=them_no_audio&v=${encodeURIComponent(reason)}`;
}
