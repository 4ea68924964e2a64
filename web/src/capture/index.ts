// Audio capture of both channels and their cutting into speech segments.
export { PcmSegmenter, preparePcmCapture, preparePcmCaptureSoon } from './pcmSegmenter';
export { encodeWav } from './wav';
export { openMicrophone, watchMicrophone } from './microphone';
export { captureOtherParty } from './otherParty';
export { PCM_SAMPLE_RATE, PCM_SPEECH_LEVEL } from './types';
export type { SegmenterOptions, CaptureResult, CaptureFailure } from './types';
