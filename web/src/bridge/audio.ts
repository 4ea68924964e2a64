// Audio segments to base64 text, and local transcription through the shell's whisper.cpp command.

import { hasShell, invokeShell } from './shell';

export const LOCAL_WHISPER_UNAVAILABLE = 'Local whisper is only available in the desktop app.';
const NOT_CONFIGURED = 'Local STT not configured: ';

/** Text that is no base64: the shell checks its set-up before the audio and runs no program. */
const SETUP_PROBE_AUDIO = '!';

type Base64Bytes = Uint8Array & { toBase64(): string };

const hasBytesToBase64 = typeof (Uint8Array.prototype as Partial<Base64Bytes>).toBase64 === 'function';

/**
 * The blob's bytes in standard base64 with padding. Where the platform encodes bytes itself they go
 * straight from the blob's buffer; elsewhere through a data URL, which rejects with the reader's
 * error event.
 */
export async function blobToBase64(blob: Blob): Promise<string> {
  if (hasBytesToBase64) return (new Uint8Array(await blob.arrayBuffer()) as Base64Bytes).toBase64();
  return readAsDataUrlBody(blob);
}

function readAsDataUrlBody(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(dataUrlBody(String(reader.result)));
    reader.onerror = (event) => reject(event);
    reader.readAsDataURL(blob);
  });
}

// The body follows the last comma: base64 holds none, while a media type may.
function dataUrlBody(dataUrl: string): string {
  const comma = dataUrl.lastIndexOf(',');
  return comma < 0 ? '' : dataUrl.slice(comma + 1);
}

/** Text recognised by the local program; empty when it heard nothing. No time limit. */
export async function transcribeLocal(segment: Blob): Promise<string> {
  if (!hasShell()) throw new Error(LOCAL_WHISPER_UNAVAILABLE);
  const audioBase64 = await blobToBase64(segment);
  const reply = await invokeShell('transcribe_local', { audioBase64, mime: segment.type });
  return typeof reply === 'string' ? reply : '';
}

/**
 * Whether local transcription can run here, asked without any audio: true, or false when the
 * desktop shell lacks the whisper.cpp program or model, or there is no shell.
 */
export async function localWhisperSetUp(): Promise<boolean> {
  if (!hasShell()) return false;
  try {
    await invokeShell('transcribe_local', { audioBase64: SETUP_PROBE_AUDIO, mime: 'audio/wav' });
    return true;
  } catch (error) {
    return !(error instanceof Error && error.message.startsWith(NOT_CONFIGURED));
  }
}
