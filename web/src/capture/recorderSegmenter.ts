// The fallback capture path: WebM recordings cut by a level meter polled on a timer.
//
// Made only by PcmSegmenter, on the same stream, when the worklet path cannot run. Audio between one
// recording's stop and the next one's start is not recorded. A recording that has heard no speech is
// replaced by a fresh one, started before the old one stops, once it holds more than the lead-in.

import { DEFAULT_SILENCE_MS, QUIET_LEAD_IN_MS, type SegmenterOptions } from './types';

export const RECORDER_SPEECH_LEVEL = 0.045;
export const METER_PERIOD_MS = 150;
const ANALYSER_SIZE = 512;
const DEFAULT_RECORDER_INTERVAL_MS = 12_000;
const MIN_RECORDING_MS = 1_200;
const MIN_DELIVERED_BYTES = 1_600;
const OPUS_WEBM = 'audio/webm;codecs=opus';

export interface RecordingState {
  hadSpeech: boolean;
  ageMs: number;
  silenceMs: number;
}

export interface RecordingLimits {
  maxMs: number;
  silenceMs: number;
}

/** Whether the current recording ends now: a pause after speech, or the length limit. */
export function recordingCutDue(state: RecordingState, limits: RecordingLimits): boolean {
  if (state.hadSpeech && state.silenceMs > limits.silenceMs && state.ageMs > MIN_RECORDING_MS) return true;
  return state.ageMs > limits.maxMs;
}

/** Whether a recording without speech holds more quiet than a segment keeps before its speech. */
export function quietRecordingStale(state: RecordingState): boolean {
  return !state.hadSpeech && state.ageMs > QUIET_LEAD_IN_MS;
}

/** Level from the analyser's time-domain bytes, centred on 128. */
export function byteRms(bytes: Uint8Array): number {
  if (bytes.length === 0) return 0;
  let sum = 0;
  for (const byte of bytes) {
    const centred = (byte - 128) / 128;
    sum += centred * centred;
  }
  return Math.sqrt(sum / bytes.length);
}

function recorderMimeType(): string {
  const supported = typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported(OPUS_WEBM);
  return supported ? OPUS_WEBM : 'audio/webm';
}

export class RecorderSegmenter {
  readonly mimeType = recorderMimeType();
  private readonly limits: RecordingLimits;
  private stream: MediaStream | null = null;
  private recorder: MediaRecorder | null = null;
  private poll: ReturnType<typeof setInterval> | null = null;
  private running = false;
  private chunks: Blob[] = [];
  private audioCtx: AudioContext | null = null;
  private analyser: AnalyserNode | null = null;
  private segStart = 0;
  private lastSpeech = 0;
  private hadSpeech = false;

  constructor(
    private readonly options: SegmenterOptions,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.limits = {
      maxMs: options.intervalMs ?? DEFAULT_RECORDER_INTERVAL_MS,
      silenceMs: options.silenceMs ?? DEFAULT_SILENCE_MS,
    };
  }

  startWithStream(stream: MediaStream): void {
    if (this.running) return;
    this.stream = stream;
    this.running = true;
    try {
      this.setupMeter(stream);
    } catch (error) {
      // Without a meter no recording would ever count as speech: say so instead of recording
      // the whole call for nothing.
      this.options.onError?.(new Error(`Audio level meter failed: ${describe(error)}`, { cause: error }));
      return;
    }
    this.startSegment();
  }

  stop(): void {
    this.running = false;
    if (this.poll !== null) clearInterval(this.poll);
    this.poll = null;
    if (this.recorder && this.recorder.state !== 'inactive') this.recorder.stop();
    const ctx = this.audioCtx;
    this.audioCtx = null;
    ctx?.close().catch(() => undefined);
    this.analyser = null;
    this.stream?.getTracks().forEach((track) => track.stop());
    this.stream = null;
  }

  private startSegment(): void {
    if (!this.running || !this.stream) return;
    this.chunks = [];
    this.segStart = this.now();
    this.lastSpeech = this.segStart;
    this.hadSpeech = false;
    try {
      const recorder = new MediaRecorder(this.stream, { mimeType: this.mimeType });
      recorder.ondataavailable = (event) => {
        if (event.data.size > 0) this.chunks.push(event.data);
      };
      recorder.onstop = () => this.finishRecording();
      this.recorder = recorder;
      recorder.start();
    } catch (error) {
      this.recorder = null;
      this.options.onError?.(error);
    }
  }

  private finishRecording(): void {
    const recording = new Blob(this.chunks, { type: this.mimeType });
    if (this.hadSpeech && recording.size > MIN_DELIVERED_BYTES) {
      try {
        this.options.onSegment(recording);
      } catch (error) {
        this.options.onError?.(error);
      }
    }
    if (this.running) this.startSegment();
  }

  private setupMeter(stream: MediaStream): void {
    const ctx = new AudioContext();
    this.audioCtx = ctx;
    const source = ctx.createMediaStreamSource(stream);
    const analyser = ctx.createAnalyser();
    analyser.fftSize = ANALYSER_SIZE;
    source.connect(analyser);
    this.analyser = analyser;
    const bytes = new Uint8Array(analyser.frequencyBinCount);
    // A context made without a user gesture may start suspended, and its analyser would read silence.
    if (ctx.state === 'suspended') ctx.resume().catch(() => undefined);
    this.poll = setInterval(() => this.measure(bytes), METER_PERIOD_MS);
  }

  private measure(bytes: Uint8Array<ArrayBuffer>): void {
    if (!this.analyser || !this.running) return;
    this.analyser.getByteTimeDomainData(bytes);
    const rms = byteRms(bytes);
    this.options.onLevel?.(Math.min(1, rms * 3));
    const now = this.now();
    if (rms > RECORDER_SPEECH_LEVEL) {
      this.hadSpeech = true;
      this.lastSpeech = now;
    }
    if (!this.recorder || this.recorder.state !== 'recording') return;
    const state = { hadSpeech: this.hadSpeech, ageMs: now - this.segStart, silenceMs: now - this.lastSpeech };
    if (recordingCutDue(state, this.limits)) this.recorder.stop();
    else if (quietRecordingStale(state)) this.replaceQuietRecording(this.recorder);
  }

  // The fresh recording starts first, so speech beginning at this moment is not lost in between.
  private replaceQuietRecording(quiet: MediaRecorder): void {
    quiet.ondataavailable = null;
    quiet.onstop = null;
    this.startSegment();
    quiet.stop();
  }
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
