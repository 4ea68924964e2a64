// The main capture path: a 16 kHz audio graph taps raw blocks through the worklet, cut into WAV segments.
//
//   const seg = new PcmSegmenter({ intervalMs: 10_000, silenceMs: 700, onSegment, onError, onLevel });
//   void seg.startWithStream(stream); // owns the stream from here on
//   seg.stop();                       // stops its tracks; the partial segment is discarded
//
// Where the worklet cannot run, the same stream goes to a RecorderSegmenter for good.
//
// Samples reach the segmenter only once the graph is connected, so whoever opens a stream calls
// `preparePcmCapture()` first: the context and its module are then ready when the stream arrives.
// A stream that arrives before the module has loaded is held meanwhile by a node that needs none,
// and what it heard goes first into the first segment. The context is resumed as it is made, so it
// is running by the time a stream arrives.

import { RecorderSegmenter } from './recorderSegmenter';
import { SpeechCutter, cutLimits } from './speechCutter';
import { DEFAULT_PCM_INTERVAL_MS, DEFAULT_SILENCE_MS, PCM_SAMPLE_RATE, type SegmenterOptions } from './types';
import { encodeWav } from './wav';

export const WORKLET_URL = '/pcm-worklet.js';
export const WORKLET_PROCESSOR = 'pcm-processor';

/** A 16 kHz context with the worklet module loading or loaded into it. */
interface PreparedContext {
  ctx: AudioContext;
  loaded: Promise<void>;
  isLoaded: boolean;
}

// At most one context made ahead of its stream, taken by the next segmenter that starts.
let spare: PreparedContext | null = null;

function prepareContext(): PreparedContext {
  const ctx = new AudioContext({ sampleRate: PCM_SAMPLE_RATE });
  // Running before the stream arrives: a context made without a user gesture starts suspended, and
  // WebKitGTK on a busy machine takes a second or more to get a resumed context's output going,
  // while the microphone's samples meanwhile reach no node. A browser that waits for a gesture
  // leaves this pending, and the segmenter resumes it again under the press.
  ctx.resume().catch(() => undefined);
  const prepared: PreparedContext = { ctx, loaded: ctx.audioWorklet.addModule(WORKLET_URL), isLoaded: false };
  // Whoever takes the context waits for the load and handles its failure.
  prepared.loaded.then(
    () => (prepared.isLoaded = true),
    () => undefined,
  );
  return prepared;
}

/**
 * Starts a 16 kHz context loading the worklet module while a stream is still being opened, so the
 * segmenter that gets the stream connects it at once and keeps its first samples. A platform that
 * refuses the context leaves nothing prepared; the segmenter then tries itself and falls back.
 */
export function preparePcmCapture(): void {
  if (spare) return;
  try {
    spare = prepareContext();
  } catch {
    spare = null;
  }
}

/**
 * Once the window has drawn and settled: what the main window does at start, for the call after.
 * A new context holds the page thread for a fifth of a second in WebKitGTK (it sets up the sound
 * output), which right after start would keep the first clicks waiting.
 */
export const PREPARE_SOON_DELAY_MS = 1500;

/**
 * `preparePcmCapture` a moment later, when the page is idle; gives back what cancels it. A stream
 * opened meanwhile prepares its own context at once, as ever.
 */
export function preparePcmCaptureSoon(): () => void {
  let idle: number | null = null;
  const timer = setTimeout(() => {
    if (typeof requestIdleCallback === 'function') idle = requestIdleCallback(() => preparePcmCapture(), { timeout: PREPARE_SOON_DELAY_MS });
    else preparePcmCapture();
  }, PREPARE_SOON_DELAY_MS);
  return () => {
    clearTimeout(timer);
    if (idle !== null) cancelIdleCallback(idle);
  };
}

function takePreparedContext(): PreparedContext {
  const taken = spare ?? prepareContext();
  spare = null;
  return taken;
}

interface AudioGraph {
  src: MediaStreamAudioSourceNode;
  node: AudioWorkletNode;
  zero: GainNode;
}

/** The worklet's block length: the cuts fall on its boundaries whichever node heard the samples. */
const BLOCK_SAMPLES = 128;
/** The smallest buffer every engine takes: what is still in it at the hand-over is lost. */
const HOLD_BUFFER_SAMPLES = 256;

/** The stream's samples while the worklet module loads, in blocks of the worklet's length. */
interface Hold {
  src: MediaStreamAudioSourceNode;
  blocks: Float32Array[];
  release(): void;
}

function holdSamples(ctx: AudioContext, stream: MediaStream): Hold | null {
  if (typeof ctx.createScriptProcessor !== 'function') return null;
  const src = ctx.createMediaStreamSource(stream);
  const holder = ctx.createScriptProcessor(HOLD_BUFFER_SAMPLES, 1, 1);
  const zero = ctx.createGain();
  zero.gain.value = 0;
  const blocks: Float32Array[] = [];
  holder.onaudioprocess = (event: AudioProcessingEvent) => {
    const samples = event.inputBuffer.getChannelData(0);
    for (let at = 0; at < samples.length; at += BLOCK_SAMPLES) blocks.push(samples.slice(at, at + BLOCK_SAMPLES));
  };
  src.connect(holder);
  holder.connect(zero);
  zero.connect(ctx.destination);
  return {
    src,
    blocks,
    release: () => {
      holder.onaudioprocess = null;
      for (const part of [holder, zero]) {
        try {
          part.disconnect();
        } catch {
          // Already apart.
        }
      }
      try {
        src.disconnect(holder);
      } catch {
        // Already apart.
      }
    },
  };
}

export class PcmSegmenter {
  private readonly cutter: SpeechCutter;
  private running = false;
  private stream: MediaStream | null = null;
  private ctx: AudioContext | null = null;
  private graph: AudioGraph | null = null;
  private hold: Hold | null = null;
  private fallback: RecorderSegmenter | null = null;
  // Bumped by every start and stop, so a set-up that finishes late knows it was abandoned.
  private generation = 0;

  constructor(private readonly options: SegmenterOptions) {
    this.cutter = new SpeechCutter(
      cutLimits(options.intervalMs ?? DEFAULT_PCM_INTERVAL_MS, options.silenceMs ?? DEFAULT_SILENCE_MS),
    );
  }

  async startWithStream(stream: MediaStream): Promise<void> {
    if (this.running) return;
    this.running = true;
    this.stream = stream;
    const generation = ++this.generation;
    let ctx: AudioContext | null = null;
    try {
      const prepared = takePreparedContext();
      ctx = prepared.ctx;
      this.ctx = ctx;
      // A context made without a user gesture may start suspended and would never pull the graph.
      if (ctx.state === 'suspended') ctx.resume().catch(() => undefined);
      // A loaded module connects at once: whatever the caller does next on this thread (opening the
      // other party's capture) would otherwise run first while the microphone's samples go by.
      if (!prepared.isLoaded) {
        this.hold = holdSamples(ctx, stream);
        await prepared.loaded;
      }
      // Stopped while the module loaded: stop has closed the context already.
      if (generation !== this.generation) return;
      const hold = this.releaseHold();
      this.graph = this.connect(ctx, stream, hold?.src);
      // The held blocks precede the worklet's first, which arrive in later tasks.
      hold?.blocks.forEach((held) => this.onFrame(held));
    } catch (error) {
      if (generation !== this.generation) return;
      console.warn('[stt] AudioWorklet capture failed; using MediaRecorder fallback:', error);
      this.releaseHold();
      this.disconnectGraph();
      this.graph = null;
      this.ctx = null;
      if (ctx) await closeQuietly(ctx);
      if (generation !== this.generation) return;
      this.startFallback(stream);
    }
  }

  stop(): void {
    this.running = false;
    this.generation++;
    this.fallback?.stop();
    this.fallback = null;
    this.releaseHold();
    this.disconnectGraph();
    if (this.ctx) void closeQuietly(this.ctx);
    this.stream?.getTracks().forEach((track) => track.stop());
    this.ctx = null;
    this.graph = null;
    this.stream = null;
    this.cutter.reset();
  }

  /** One block from the worklet; public so that the cut rules can be driven without audio. */
  onFrame(block: Float32Array): void {
    if (!this.running) return;
    const { level, segment } = this.cutter.push(block);
    // The cutter has already taken the segment: a level callback that throws must not lose it.
    try {
      this.options.onLevel?.(Math.min(1, level * 4));
    } catch (error) {
      this.options.onError?.(error);
    }
    if (segment) this.emit(segment);
  }

  private emit(samples: Int16Array): void {
    try {
      this.options.onSegment(encodeWav(samples, PCM_SAMPLE_RATE));
    } catch (error) {
      this.options.onError?.(error);
    }
  }

  private releaseHold(): Hold | null {
    const hold = this.hold;
    this.hold = null;
    hold?.release();
    return hold;
  }

  private connect(ctx: AudioContext, stream: MediaStream, held?: MediaStreamAudioSourceNode): AudioGraph {
    const src = held ?? ctx.createMediaStreamSource(stream);
    const node = new AudioWorkletNode(ctx, WORKLET_PROCESSOR);
    const zero = ctx.createGain();
    zero.gain.value = 0;
    src.connect(node);
    node.connect(zero);
    zero.connect(ctx.destination);
    node.port.onmessage = (message: MessageEvent<Float32Array>) => this.onFrame(message.data);
    return { src, node, zero };
  }

  private disconnectGraph(): void {
    if (!this.graph) return;
    const { node, zero, src } = this.graph;
    node.port.onmessage = null;
    for (const part of [node, zero, src]) {
      try {
        part.disconnect();
      } catch {
        // Already apart.
      }
    }
  }

  private startFallback(stream: MediaStream): void {
    const { intervalMs, silenceMs, onSegment, onError, onLevel } = this.options;
    this.fallback = new RecorderSegmenter({ intervalMs, silenceMs, onSegment, onError, onLevel });
    this.fallback.startWithStream(stream);
  }
}

async function closeQuietly(ctx: AudioContext): Promise<void> {
  try {
    await ctx.close();
  } catch {
    // A context that cannot close holds nothing we still need.
  }
}
