// The texts of the banner shown while the other participants cannot be heard.

import type { CaptureFailure } from '../capture/types';

export const THEM_WARNING_NO_AUDIO_TRACK =
  'You shared a screen or window but not its audio, so Quillory can\'t hear the other participants. Re-share and pick a browser tab with “Share tab audio” ticked — or your full screen with “Share system audio” on.';
export const THEM_WARNING_CANCELLED =
  "You didn't share the other participants' audio, so Quillory can only hear you. Share it to capture the whole call.";
export const THEM_WARNING_UNAVAILABLE = "Couldn't capture the other participants' audio on this device.";
export const THEM_WARNING_RESHARE_FAILED =
  'Still no audio. In the picker, choose a browser tab and tick “Share tab audio” (or full screen + “Share system audio”). Sharing a single app window usually can\'t include audio.';

export function themWarningFor(reason: CaptureFailure | undefined): string {
  if (reason === 'no-audio-track') return THEM_WARNING_NO_AUDIO_TRACK;
  if (reason === 'cancelled') return THEM_WARNING_CANCELLED;
  return THEM_WARNING_UNAVAILABLE;
}
