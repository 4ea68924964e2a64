// The recorder fallback: its cut rules, delivery rule and failures.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStream, installFakeAudio, type FakeAudioPlatform } from '../../testing/fakeAudio';
import { RecorderSegmenter, byteRms, quietRecordingStale, recordingCutDue } from './recorderSegmenter';

let audio: FakeAudioPlatform;
beforeEach(() => {
  audio = installFakeAudio();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// Bytes 128 ± 32 give an RMS of 0.25 (speech); 128 gives 0 (quiet).
const LOUD_BYTE = 160;
const QUIET_BYTE = 128;

function start(options: Partial<ConstructorParameters<typeof RecorderSegmenter>[0]> = {}) {
  const segments: Blob[] = [];
  const errors: unknown[] = [];
  const levels: number[] = [];
  const stream = fakeStream();
  const segmenter = new RecorderSegmenter(
    { onSegment: (s) => segments.push(s), onError: (e) => errors.push(e), onLevel: (l) => levels.push(l), ...options },
    () => Date.now(),
  );
  segmenter.startWithStream(stream);
  return { segmenter, segments, errors, levels, stream };
}

describe('recordingCutDue', () => {
  const limits = { maxMs: 12_000, silenceMs: 700 };
  it.each([
    ['a pause after speech, past 1.2 s', { hadSpeech: true, silenceMs: 701, ageMs: 1_201 }, true],
    ['a pause of exactly 700 ms', { hadSpeech: true, silenceMs: 700, ageMs: 5_000 }, false],
    ['a pause before 1.2 s are recorded', { hadSpeech: true, silenceMs: 900, ageMs: 1_200 }, false],
    ['the length limit, speaking on', { hadSpeech: true, silenceMs: 0, ageMs: 12_001 }, true],
    ['no speech, past the length limit', { hadSpeech: false, silenceMs: 12_001, ageMs: 12_001 }, true],
    ['no speech for 6 s', { hadSpeech: false, silenceMs: 6_001, ageMs: 6_001 }, false],
  ])('%s → %s', (_label, state, due) => {
    expect(recordingCutDue(state, limits)).toBe(due);
  });
});

describe('quietRecordingStale', () => {
  it.each([
    ['no speech for 401 ms', { hadSpeech: false, silenceMs: 401, ageMs: 401 }, true],
    ['no speech for exactly 400 ms', { hadSpeech: false, silenceMs: 400, ageMs: 400 }, false],
    ['speech heard', { hadSpeech: true, silenceMs: 5_000, ageMs: 5_000 }, false],
  ])('%s → %s', (_label, state, stale) => {
    expect(quietRecordingStale(state)).toBe(stale);
  });
});

describe('byteRms', () => {
  it.each([
    [[128, 128], 0],
    [[160, 96], 0.25],
    [[0, 0], 1],
  ])('of %j is %d', (bytes, rms) => {
    expect(byteRms(new Uint8Array(bytes))).toBe(rms);
  });
});

describe('RecorderSegmenter', () => {
  it('records WebM with Opus when supported, plain WebM otherwise', () => {
    expect(start().segmenter.mimeType).toBe('audio/webm;codecs=opus');
    const plain = vi.spyOn(MediaRecorder, 'isTypeSupported').mockReturnValue(false);
    expect(start().segmenter.mimeType).toBe('audio/webm');
    expect(plain).toHaveBeenCalledWith('audio/webm;codecs=opus');
  });

  it('cuts after a pause following speech and delivers the recording, then records on', () => {
    const { segments, levels } = start();
    audio.analyserBytes = LOUD_BYTE;
    vi.advanceTimersByTime(1_050);
    audio.analyserBytes = QUIET_BYTE;
    vi.advanceTimersByTime(750);
    expect(segments.map((s) => s.type)).toEqual(['audio/webm;codecs=opus']);
    expect(audio.recorders).toHaveLength(2);
    expect(audio.recorders[1].state).toBe('recording');
    expect(levels.slice(0, 2)).toEqual([0.75, 0.75]);
  });

  it('delivers a sentence after 7 s of quiet in one recording begun at most 0.5 s before it', () => {
    const { segments } = start();
    vi.advanceTimersByTime(7_000);
    const speechStart = Date.now();
    audio.analyserBytes = LOUD_BYTE;
    vi.advanceTimersByTime(3_000);
    audio.analyserBytes = QUIET_BYTE;
    vi.advanceTimersByTime(900);
    expect(segments).toHaveLength(1);
    const begun = audio.recorders.filter((r) => r.createdAt <= speechStart);
    const sentence = begun[begun.length - 1];
    expect(speechStart - sentence.createdAt).toBeLessThanOrEqual(500);
    expect(audio.recorders.filter((r) => r.createdAt > speechStart && r.createdAt < speechStart + 3_000)).toEqual([]);
    expect(audio.recorders.filter((r) => r.state === 'recording')).toHaveLength(1);
  });

  it('replaces a recording without speech, and drops one of 1,600 bytes or less', () => {
    const { segments } = start();
    vi.advanceTimersByTime(450);
    expect(audio.recorders.map((r) => r.state)).toEqual(['inactive', 'recording']);
    audio.recorders[1].nextBytes = 1_600;
    audio.analyserBytes = LOUD_BYTE;
    vi.advanceTimersByTime(300);
    audio.analyserBytes = QUIET_BYTE;
    vi.advanceTimersByTime(1_200);
    expect(audio.recorders).toHaveLength(3);
    expect(segments).toEqual([]);
  });

  it('delivers the last recording at stop when it had speech, and starts no new one', () => {
    const { segmenter, segments, stream } = start();
    audio.analyserBytes = LOUD_BYTE;
    vi.advanceTimersByTime(450);
    segmenter.stop();
    expect(segments).toHaveLength(1);
    expect(audio.recorders).toHaveLength(1);
    expect(stream.tracks[0].stopped).toBe(true);
    expect(audio.contexts[0].state).toBe('closed');
  });

  it('reports a recorder that cannot start and records nothing more', () => {
    audio.recorderStartFails = true;
    const { errors } = start();
    vi.advanceTimersByTime(13_000);
    expect(errors).toEqual([expect.objectContaining({ message: 'recorder refused' })]);
    expect(audio.recorders).toHaveLength(1);
  });

  it('resumes a meter context that starts suspended, so levels and cuts still come', () => {
    audio.contextsStartSuspended = true;
    const { levels } = start();
    expect(audio.contexts[0].state).toBe('running');
    audio.analyserBytes = LOUD_BYTE;
    vi.advanceTimersByTime(150);
    expect(levels).toEqual([0.75]);
  });

  it('reports a level meter that cannot be set up instead of recording the call for nothing', () => {
    audio.meterFails = true;
    const { errors, segmenter, stream } = start();
    expect(errors).toEqual([expect.objectContaining({ message: 'Audio level meter failed: no audio' })]);
    expect(audio.recorders).toHaveLength(0);
    segmenter.stop();
    expect(stream.tracks[0].stopped).toBe(true);
  });
});
