// What the live meeting controller needs of the rest of the pages, as one object so tests can pass
// fakes: captures, the selected providers, the summary task, the saved-call store and the shell.

import type { CaptureResult, SegmenterOptions } from '../capture/types';
import type { RecordChange, RecordStore } from '../lib/recordStore';
import type { SavedCall, CallMeta } from '../types';

export interface Segmenter {
  /** Not awaited by the controller: a failing capture path reports through `onError`. */
  startWithStream(stream: MediaStream): Promise<void> | void;
  stop(): void;
}

export type RemoveListener = () => Promise<void>;

export interface MeetingServices {
  /**
   * Gets the audio graph of the next capture ready ahead of its stream (once the window is idle):
   * a graph that only starts loading once the microphone opens misses the first words of the call
   * on a slow machine. Gives back what cancels a preparation not yet begun.
   */
  prepareCapture(): () => void;
  openMicrophone(): Promise<MediaStream>;
  /** Calls `onUnsure` with the reason once the microphone's stream may no longer be the microphone. */
  watchMicrophone(stream: MediaStream, onUnsure: (reason: string) => void): { stop(): void };
  captureOtherParty(): Promise<CaptureResult>;
  createSegmenter(options: SegmenterOptions): Segmenter;
  /** Through the speech-to-text provider selected at this moment. */
  transcribe(segment: Blob, key: string, prompt: string | undefined): Promise<string>;
  summarizeCall(transcript: string, key: string, profileId: string): Promise<string>;
  /** True while either chosen provider is the hosted service. */
  usesHostedService(): boolean;
  ensureSession(): Promise<unknown>;
  cloudBase(): string;
  /** Fire and forget, no-cors: its reply cannot be read. */
  sendUsagePing(url: string): Promise<unknown>;
  /** `alongside` is written in the save's own transaction (removing the kept call the save replaces). */
  saveSession(session: SavedCall, alongside?: readonly RecordChange[]): Promise<SavedCall>;
  listSessions(): CallMeta[];
  /** Where the call that records is kept as it goes. */
  records: RecordStore;
  /** The page's Web Locks; null where the platform has none. */
  locks: LockManager | null;
  emitEvent(event: string, payload: unknown): Promise<void>;
  showOverlay(visible: boolean): Promise<void>;
  watchMainFocus(handler: (focused: boolean) => void): Promise<RemoveListener | null>;
  /** While it stands, closing the window first awaits `save`; null outside the desktop shell. */
  onCloseRequested(save: () => Promise<void>): Promise<RemoveListener | null>;
  /** Until the returned remover runs, leaving the page asks first; null in the desktop shell, which saves on close. */
  askBeforeUnload(): (() => void) | null;
  /** Whether the main page has the input focus right now. */
  hasFocus(): boolean;
  now(): number;
  consoleLog(...items: unknown[]): void;
}
