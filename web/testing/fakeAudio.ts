// Stand-ins for the page's audio platform (contexts, worklet nodes, recorders, streams) in unit tests.
//
//   const audio = installFakeAudio();           // stubs AudioContext, AudioWorkletNode, MediaRecorder
//   audio.moduleLoad = 'reject';                 // the worklet cannot load
//   audio.workletNodes[0].post(new Float32Array(128));

import { vi } from 'vitest';

export class FakeTrack {
  stopped = false;
  constructor(readonly kind: 'audio' | 'video') {}
  stop(): void {
    this.stopped = true;
  }
}

export function fakeStream(kinds: Array<'audio' | 'video'> = ['audio']): MediaStream & { tracks: FakeTrack[] } {
  const tracks = kinds.map((kind) => new FakeTrack(kind));
  return {
    tracks,
    getTracks: () => tracks,
    getAudioTracks: () => tracks.filter((track) => track.kind === 'audio'),
    getVideoTracks: () => tracks.filter((track) => track.kind === 'video'),
  } as unknown as MediaStream & { tracks: FakeTrack[] };
}

class FakeNode {
  connectedTo: unknown[] = [];
  disconnected = false;
  connect(target: unknown): void {
    this.connectedTo.push(target);
  }
  disconnect(target?: unknown): void {
    if (target === undefined) this.disconnected = true;
    else this.connectedTo = this.connectedTo.filter((connected) => connected !== target);
  }
}

export class FakeAudioPlatform {
  moduleLoad: 'resolve' | 'reject' | 'hold' = 'resolve';
  meterFails = false;
  /** Contexts start suspended, as on platforms that wait for a user gesture. */
  contextsStartSuspended = false;
  /** Time-domain bytes the analysers read next. */
  analyserBytes = 128;
  recorderStartFails = false;
  readonly contexts: FakeAudioContext[] = [];
  readonly workletNodes: FakeWorkletNode[] = [];
  readonly scriptNodes: FakeScriptNode[] = [];
  readonly recorders: FakeMediaRecorder[] = [];
  releaseModule: () => void = () => undefined;
}

export class FakeAudioContext {
  state: 'running' | 'suspended' | 'closed' = 'running';
  readonly destination = new FakeNode();
  readonly sources: FakeNode[] = [];
  readonly audioWorklet: { addModule: (url: string) => Promise<void> };
  readonly moduleUrls: string[] = [];

  constructor(
    private readonly platform: FakeAudioPlatform,
    readonly options?: AudioContextOptions,
  ) {
    platform.contexts.push(this);
    if (platform.contextsStartSuspended) this.state = 'suspended';
    this.audioWorklet = {
      addModule: (url) => {
        this.moduleUrls.push(url);
        if (platform.moduleLoad === 'reject') return Promise.reject(new DOMException('Unable to load a worklet', 'AbortError'));
        if (platform.moduleLoad === 'hold') return new Promise<void>((resolve) => (platform.releaseModule = resolve));
        return Promise.resolve();
      },
    };
  }

  createMediaStreamSource(): FakeNode {
    if (this.platform.meterFails && !this.options) throw new DOMException('no audio', 'NotSupportedError');
    const source = new FakeNode();
    this.sources.push(source);
    return source;
  }

  createScriptProcessor(bufferSize: number): FakeScriptNode {
    const node = new FakeScriptNode(bufferSize);
    this.platform.scriptNodes.push(node);
    return node;
  }

  createGain(): FakeNode & { gain: { value: number } } {
    return Object.assign(new FakeNode(), { gain: { value: 1 } });
  }

  createAnalyser(): FakeNode & { fftSize: number; frequencyBinCount: number; getByteTimeDomainData(bytes: Uint8Array): void } {
    const platform = this.platform;
    return Object.assign(new FakeNode(), {
      fftSize: 2048,
      frequencyBinCount: 256,
      getByteTimeDomainData: (bytes: Uint8Array) => bytes.fill(platform.analyserBytes),
    });
  }

  resume(): Promise<void> {
    this.state = 'running';
    return Promise.resolve();
  }

  close(): Promise<void> {
    this.state = 'closed';
    return Promise.resolve();
  }
}

/** A script processor: `hear(samples)` is one buffer of its input, as the engine hands it over. */
export class FakeScriptNode extends FakeNode {
  onaudioprocess: ((event: { inputBuffer: { getChannelData(channel: number): Float32Array } }) => void) | null = null;
  constructor(readonly bufferSize: number) {
    super();
  }
  hear(samples: Float32Array): void {
    this.onaudioprocess?.({ inputBuffer: { getChannelData: () => samples } });
  }
}

export class FakeWorkletNode extends FakeNode {
  readonly port: { onmessage: ((message: { data: Float32Array }) => void) | null } = { onmessage: null };
  constructor(readonly context: FakeAudioContext, readonly processor: string) {
    super();
  }
  post(block: Float32Array): void {
    this.port.onmessage?.({ data: block });
  }
}

export class FakeMediaRecorder {
  static supported = true;
  state: 'inactive' | 'recording' = 'inactive';
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  /** Bytes the recording yields when it stops. */
  nextBytes = 2000;
  readonly createdAt = Date.now();

  constructor(
    private readonly platform: FakeAudioPlatform,
    readonly stream: MediaStream,
    readonly options: MediaRecorderOptions,
  ) {
    platform.recorders.push(this);
  }

  static isTypeSupported(type: string): boolean {
    return FakeMediaRecorder.supported && type === 'audio/webm;codecs=opus';
  }

  start(): void {
    if (this.platform.recorderStartFails) throw new DOMException('recorder refused', 'NotSupportedError');
    this.state = 'recording';
  }

  stop(): void {
    this.state = 'inactive';
    this.ondataavailable?.({ data: new Blob([new Uint8Array(this.nextBytes)]) });
    this.onstop?.();
  }
}

export function installFakeAudio(): FakeAudioPlatform {
  const platform = new FakeAudioPlatform();
  vi.stubGlobal(
    'AudioContext',
    class extends FakeAudioContext {
      constructor(options?: AudioContextOptions) {
        super(platform, options);
      }
    },
  );
  vi.stubGlobal(
    'AudioWorkletNode',
    class extends FakeWorkletNode {
      constructor(context: FakeAudioContext, processor: string) {
        super(context, processor);
        platform.workletNodes.push(this);
      }
    },
  );
  vi.stubGlobal(
    'MediaRecorder',
    class extends FakeMediaRecorder {
      constructor(stream: MediaStream, options: MediaRecorderOptions) {
        super(platform, stream, options);
      }
    },
  );
  return platform;
}
