// The "System audio" source the desktop shell makes on the system's sound server (what the
// computer plays, as an ordinary audio input): the shell answers the device label the pages then
// look for among the audio inputs.

import { hasShell, invokeShell } from './shell';

/** The label the shell gives its source among the audio inputs. */
export const SYSTEM_AUDIO_LABEL = 'System audio';

export const SYSTEM_AUDIO_UNAVAILABLE = 'System audio is only available in the desktop app.';

/** The label of the source carrying the system's output; rejects with the shell's reason. */
export async function systemAudioSource(): Promise<string> {
  if (!hasShell()) throw new Error(SYSTEM_AUDIO_UNAVAILABLE);
  const reply = await invokeShell('system_audio_source', {});
  if (typeof reply !== 'string' || reply === '') throw new Error('system_audio_source answered no label');
  return reply;
}
