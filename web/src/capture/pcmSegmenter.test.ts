// The worklet capture path: its audio graph, delivery, stop, and the hand-over to the recorder.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeStream, installFakeAudio, type FakeAudioPlatform } from '../../testing/fakeAudio';
import { PREPARE_SOON_DELAY_MS, PcmSegmenter, preparePcmCapture, preparePcmCaptureSoon } from './pcmSegmenter';

let audio: FakeAudioPlatform;
beforeEach(() => {
  audio = installFakeAudio();
});
afterEach(() => vi.unstubAllGlobals());

const block = (value: number) => new Float32Array(128).fill(value);

function postTimeline(stretches: Array<[value: number, blocks: number]>): void {
  const node = audio.workletNodes[0];
  for (const [value, blocks] of stretches) for (let i = 0; i < blocks; i++) node.post(block(value));
}

describe('PcmSegmenter on the worklet path', () => {
  it('builds a silent 16 kHz graph pulled through a zero gain', async () => {
    const segmenter = new PcmSegmenter({ onSegment: () => undefined });
    await segmenter.startWithStream(fakeStream());
    const [ctx] = audio.contexts;
    const [node] = audio.workletNodes;
    expect(ctx.options).toEqual({ sampleRate: 16_000 });
    expect(ctx.moduleUrls).toEqual(['/pcm-worklet.js']);
    expect(node.processor).toBe('pcm-processor');
    expect(ctx.sources[0].connectedTo).toEqual([node]);
    const zero = node.connectedTo[0] as { gain: { value: number }; connectedTo: unknown[] };
    expect(zero.gain.value).toBe(0);
    expect(zero.connectedTo).toEqual([ctx.destination]);
  });

  it('delivers WAV segments cut from the blocks it receives', async () => {
    const segments: Blob[] = [];
    const segmenter = new PcmSegmenter({ intervalMs: 10_000, silenceMs: 700, onSegment: (s) => segments.push(s) });
    await segmenter.startWithStream(fakeStream());
    postTimeline([[0.5, 1], [0, 200]]);
    expect(segments.map((s) => [s.type, s.size])).toEqual([['audio/wav', 44 + 2 * 19_328]]);
  });

  it('reports the level as four times the block RMS, at most 1', async () => {
    const levels: number[] = [];
    const segmenter = new PcmSegmenter({ onSegment: () => undefined, onLevel: (l) => levels.push(l) });
    await segmenter.startWithStream(fakeStream());
    postTimeline([[0.1, 1], [0.25, 1], [0.9, 1], [0, 1]]);
    expect(levels.map((l) => Number(l.toFixed(6)))).toEqual([0.4, 1, 1, 0]);
  });

  it('takes the defaults only for absent options: a silence of 0 cuts at the first quiet block past 1.2 s', async () => {
    const lengths: number[] = [];
    const segmenter = new PcmSegmenter({ silenceMs: 0, intervalMs: null, onSegment: (s) => lengths.push((s.size - 44) / 2) });
    await segmenter.startWithStream(fakeStream());
    postTimeline([[0.5, 151], [0, 1]]);
    expect(lengths).toEqual([152 * 128]);
  });

  it('passes a handler failure to onError and carries on', async () => {
    const errors: unknown[] = [];
    const failure = new Error('handler broke');
    let calls = 0;
    const segmenter = new PcmSegmenter({
      onSegment: () => {
        calls += 1;
        throw failure;
      },
      onError: (e) => errors.push(e),
    });
    await segmenter.startWithStream(fakeStream());
    postTimeline([[0.5, 1], [0, 150], [0.5, 1], [0, 150]]);
    expect(calls).toBe(2);
    expect(errors).toEqual([failure, failure]);
  });

  it('delivers the segment when the level callback throws on the cutting block, and reports the throw', async () => {
    const segments: Blob[] = [];
    const errors: unknown[] = [];
    const failure = new Error('meter broke');
    let blocks = 0;
    const segmenter = new PcmSegmenter({
      onSegment: (s) => segments.push(s),
      onError: (e) => errors.push(e),
      onLevel: () => {
        blocks += 1;
        if (blocks === 151) throw failure;
      },
    });
    await segmenter.startWithStream(fakeStream());
    postTimeline([[0.5, 1], [0, 150]]);
    expect(segments.map((s) => s.size)).toEqual([44 + 2 * 151 * 128]);
    expect(errors).toEqual([failure]);
  });

  it('takes the context prepared while the stream opened, and connects the stream without waiting', async () => {
    audio.moduleLoad = 'hold';
    preparePcmCapture();
    preparePcmCapture();
    expect(audio.contexts).toHaveLength(1);
    audio.releaseModule();
    audio.moduleLoad = 'resolve';
    await Promise.resolve();
    const segmenter = new PcmSegmenter({ onSegment: () => undefined });
    const starting = segmenter.startWithStream(fakeStream());
    // Connected before the call returns: what its caller does next cannot make it miss a block.
    expect(audio.workletNodes).toHaveLength(1);
    await starting;
    expect(audio.contexts).toHaveLength(1);
    expect(audio.contexts[0].moduleUrls).toEqual(['/pcm-worklet.js']);
    // The next start prepares nothing more and makes a context of its own.
    await new PcmSegmenter({ onSegment: () => undefined }).startWithStream(fakeStream());
    expect(audio.contexts).toHaveLength(2);
  });

  it('prepares the next capture only once the window has settled, and not at all when cancelled first', async () => {
    vi.useFakeTimers();
    try {
      const cancel = preparePcmCaptureSoon();
      vi.advanceTimersByTime(PREPARE_SOON_DELAY_MS - 1);
      cancel();
      vi.advanceTimersByTime(10 * PREPARE_SOON_DELAY_MS);
      expect(audio.contexts).toHaveLength(0);
      preparePcmCaptureSoon();
      // Nothing at once: the context's set-up would hold the page thread right after start.
      expect(audio.contexts).toHaveLength(0);
      vi.advanceTimersByTime(2 * PREPARE_SOON_DELAY_MS);
      expect(audio.contexts).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
    // The call's segmenter takes that context.
    await new PcmSegmenter({ onSegment: () => undefined }).startWithStream(fakeStream());
    expect(audio.contexts).toHaveLength(1);
  });

  it('resumes a context prepared ahead of its stream at once, not when the stream arrives', async () => {
    // A context made without a user gesture starts suspended; WebKitGTK takes a second or more on a
    // busy machine to get its output going, and the microphone's samples meanwhile reach no node.
    audio.contextsStartSuspended = true;
    preparePcmCapture();
    const beforeTheStream = audio.contexts[0].state;
    const segmenter = new PcmSegmenter({ onSegment: () => undefined });
    await segmenter.startWithStream(fakeStream());
    segmenter.stop();
    expect(beforeTheStream).toBe('running');
    expect(audio.contexts).toHaveLength(1);
  });

  it('keeps what the stream brought while the worklet module loaded as the start of its first segment', async () => {
    audio.moduleLoad = 'hold';
    const segments: Blob[] = [];
    const segmenter = new PcmSegmenter({ onSegment: (s) => segments.push(s) });
    const starting = segmenter.startWithStream(fakeStream());
    const [holder] = audio.scriptNodes;
    const heard = new Float32Array(holder.bufferSize).fill(0.5);
    holder.hear(heard);
    holder.hear(heard);
    audio.releaseModule();
    await starting;
    // Whatever the released holder still hands over came after the worklet took the stream.
    holder.hear(heard);
    const [node] = audio.workletNodes;
    expect(audio.contexts[0].sources).toHaveLength(1);
    expect(audio.contexts[0].sources[0].connectedTo).toEqual([node]);
    postTimeline([[0.25, 8], [0, 150]]);
    expect(segments).toHaveLength(1);
    const samples = new Int16Array((await segments[0].arrayBuffer()).slice(44));
    // The 2 held buffers (4 blocks), then the worklet's own blocks; the cut falls at 151 blocks as ever.
    expect(samples.length).toBe(151 * 128);
    expect([samples[0], samples[4 * 128 - 1], samples[4 * 128], samples[12 * 128 - 1], samples[12 * 128]]).toEqual([
      16383, 16383, 8191, 8191, 0,
    ]);
    expect(holder.disconnected).toBe(true);
  });

  it('ignores a second start while running', async () => {
    const segmenter = new PcmSegmenter({ onSegment: () => undefined });
    await segmenter.startWithStream(fakeStream());
    await segmenter.startWithStream(fakeStream());
    expect(audio.contexts).toHaveLength(1);
  });

  it('stops: releases the stream, takes the graph apart and discards the partial segment', async () => {
    const segments: Blob[] = [];
    const stream = fakeStream();
    const segmenter = new PcmSegmenter({ onSegment: (s) => segments.push(s) });
    await segmenter.startWithStream(stream);
    const [node] = audio.workletNodes;
    postTimeline([[0.5, 100]]);
    segmenter.stop();
    node.post(block(0));
    expect(segments).toEqual([]);
    expect(stream.tracks.every((t) => t.stopped)).toBe(true);
    expect(node.disconnected).toBe(true);
    expect(node.port.onmessage).toBeNull();
    expect(audio.contexts[0].state).toBe('closed');
  });

  it('stays stopped when stopped while the worklet module is still loading', async () => {
    audio.moduleLoad = 'hold';
    const stream = fakeStream();
    const segmenter = new PcmSegmenter({ onSegment: () => undefined });
    const starting = segmenter.startWithStream(stream);
    segmenter.stop();
    expect(audio.contexts[0].state).toBe('closed');
    audio.releaseModule();
    await starting;
    expect(audio.workletNodes).toHaveLength(0);
    expect(audio.recorders).toHaveLength(0);
    expect(audio.contexts[0].state).toBe('closed');
    expect(stream.tracks[0].stopped).toBe(true);
  });
});

describe('PcmSegmenter falling back to the recorder', () => {
  it('warns, closes its context and records the same stream with the options as given', async () => {
    audio.moduleLoad = 'reject';
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const stream = fakeStream();
    const segmenter = new PcmSegmenter({ silenceMs: 500, onSegment: () => undefined });
    await segmenter.startWithStream(stream);
    expect(warn).toHaveBeenCalledWith('[stt] AudioWorklet capture failed; using MediaRecorder fallback:', expect.any(DOMException));
    expect(audio.contexts[0].state).toBe('closed');
    expect(audio.recorders).toHaveLength(1);
    expect(audio.recorders[0].stream).toBe(stream);
    expect(audio.recorders[0].options).toEqual({ mimeType: 'audio/webm;codecs=opus' });

    segmenter.stop();
    expect(stream.tracks[0].stopped).toBe(true);
    expect(audio.recorders[0].state).toBe('inactive');
  });
});
