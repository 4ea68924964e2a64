// The desktop bridge: everything the pages ask of the desktop shell, usable in a browser as well.
export { isDesktop, emitEvent, listenEvent, watchMainFocus, showOverlay, onCloseRequested } from './windows';
export type { RemoveListener } from './windows';
export { blobToBase64, localWhisperSetUp, transcribeLocal, LOCAL_WHISPER_UNAVAILABLE } from './audio';
export { readSecret, writeSecret, deleteSecret } from './secrets';
export type { SecretName } from './secrets';
export { systemAudioSource, SYSTEM_AUDIO_LABEL, SYSTEM_AUDIO_UNAVAILABLE } from './systemAudio';
export { dataRoom, releaseDataRoom } from './dataRoom';
export type { DataRoom } from './dataRoom';
