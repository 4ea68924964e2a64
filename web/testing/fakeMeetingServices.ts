// Test doubles for the controller's services: captures that answer when told, segmenters that
// deliver segments on demand, and providers whose replies the test settles one by one.

import { vi } from 'vitest';
import type { CaptureResult, SegmenterOptions } from '../src/capture/types';
import type { SavedCall, CallMeta } from '../src/types';
import type { MeetingServices, Segmenter } from '../src/meeting/services';
import { freshRecords } from './records';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

export function fakeStream(): MediaStream & { track: FakeTrack } {
  const track = new FakeTrack();
  return { track, getTracks: () => [track] } as unknown as MediaStream & { track: FakeTrack };
}

export class FakeSegmenter implements Segmenter {
  stream: MediaStream | null = null;
  stopped = false;
  constructor(readonly options: SegmenterOptions) {}
  startWithStream(stream: MediaStream) {
    this.stream = stream;
  }
  stop() {
    this.stopped = true;
  }
  /** Delivers a segment even after stop, as the recorder fallback's tail does. */
  deliver(label = 'segment') {
    this.options.onSegment(new Blob([label], { type: 'audio/wav' }));
  }
}

export interface FakeServices extends MeetingServices {
  segmenters: FakeSegmenter[];
  transcriptions: Array<{ segment: Blob; key: string; prompt: string | undefined; reply: Deferred<string> }>;
  summaries: Array<{ transcript: string; key: string; profileId: string; reply: Deferred<string> }>;
  saved: SavedCall[];
  pings: string[];
  hostedFlag: { value: boolean };
  focus: { value: boolean };
  clock: { value: number };
  focusHandler: ((focused: boolean) => void) | null;
  /** What the window's close would run now; null while no listener stands. */
  closeHandler: (() => Promise<void>) | null;
  /** Whether leaving the page would ask first. */
  askingBeforeUnload: boolean;
}

export function fakeServices(overrides: Partial<MeetingServices> = {}): FakeServices {
  const segmenters: FakeSegmenter[] = [];
  const transcriptions: FakeServices['transcriptions'] = [];
  const summaries: FakeServices['summaries'] = [];
  const saved: SavedCall[] = [];
  const pings: string[] = [];
  const hostedFlag = { value: false };
  const focus = { value: true };
  const clock = { value: 1_700_000_000_000 };
  const services: FakeServices = {
    segmenters,
    transcriptions,
    summaries,
    saved,
    pings,
    hostedFlag,
    focus,
    clock,
    focusHandler: null,
    closeHandler: null,
    askingBeforeUnload: false,
    prepareCapture: vi.fn(() => () => undefined),
    openMicrophone: vi.fn(async () => fakeStream()),
    watchMicrophone: vi.fn(() => ({ stop: vi.fn() })),
    captureOtherParty: vi.fn(async (): Promise<CaptureResult> => ({ stream: fakeStream() })),
    createSegmenter: (options) => {
      const segmenter = new FakeSegmenter(options);
      segmenters.push(segmenter);
      return segmenter;
    },
    transcribe: (segment, key, prompt) => {
      const reply = deferred<string>();
      transcriptions.push({ segment, key, prompt, reply });
      return reply.promise;
    },
    summarizeCall: (transcript, key, profileId) => {
      const reply = deferred<string>();
      summaries.push({ transcript, key, profileId, reply });
      return reply.promise;
    },
    usesHostedService: () => hostedFlag.value,
    ensureSession: vi.fn(async () => 'token'),
    cloudBase: () => 'https://hosted.test',
    sendUsagePing: vi.fn(async (url: string) => {
      pings.push(url);
    }),
    saveSession: vi.fn(async (call: SavedCall) => {
      const record = { ...call, title: call.title || call.entries[0]?.text || 'Untitled call' };
      saved.push(record);
      return record;
    }),
    records: freshRecords(),
    locks: null,
    listSessions: () =>
      saved.map(({ id, startedAt, endedAt, profileId, title }): CallMeta => ({ id, startedAt, endedAt, profileId, title })),
    emitEvent: vi.fn(async () => undefined),
    showOverlay: vi.fn(async () => undefined),
    watchMainFocus: vi.fn(async (handler: (focused: boolean) => void) => {
      services.focusHandler = handler;
      return async () => {
        services.focusHandler = null;
      };
    }),
    onCloseRequested: vi.fn(async (save: () => Promise<void>) => {
      services.closeHandler = save;
      return async () => {
        if (services.closeHandler === save) services.closeHandler = null;
      };
    }),
    askBeforeUnload: vi.fn(() => {
      services.askingBeforeUnload = true;
      return () => {
        services.askingBeforeUnload = false;
      };
    }),
    hasFocus: () => focus.value,
    now: () => clock.value,
    consoleLog: () => undefined,
    ...overrides,
  };
  return services;
}
