// Options and results shared by the two segmenters and the capture of the other participants.

export interface SegmenterOptions {
  /** Longest segment in ms; 10,000 on the main path, 12,000 on the recorder fallback. */
  intervalMs?: number | null;
  /** Pause after speech that ends a segment, in ms; 700 by default. */
  silenceMs?: number | null;
  onSegment: (segment: Blob) => void;
  onError?: (error: unknown) => void;
  /** Input level from 0 to 1, at every measurement. */
  onLevel?: (level: number) => void;
}

export type CaptureFailure = 'unsupported' | 'no-audio-track' | 'cancelled';

export interface CaptureResult {
  /** Only the share's audio tracks, or null. */
  stream: MediaStream | null;
  /** Absent when there is a stream. */
  reason?: CaptureFailure;
}

export const PCM_SAMPLE_RATE = 16_000;
/** Block RMS strictly above which a block counts as speech. */
export const PCM_SPEECH_LEVEL = 0.02;
export const DEFAULT_PCM_INTERVAL_MS = 10_000;
export const DEFAULT_SILENCE_MS = 700;
/**
 * Quiet kept before the first speech of a segment. Older quiet is dropped, so a sentence that starts
 * long after the last cut does not reach the length limit half-way, and an upload is not mostly silence.
 */
export const QUIET_LEAD_IN_MS = 400;
