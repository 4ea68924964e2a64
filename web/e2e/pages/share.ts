// Test page: the other participants' channel through captureOtherParty, optionally cut by PcmSegmenter.
import { PcmSegmenter, captureOtherParty } from '../../src/capture';

interface ShareReport {
  reason: string | null;
  audioTracks: number;
  videoTracks: number;
}

const segments: number[] = [];
let segmenter: PcmSegmenter | null = null;
// Blocks of 128 samples the segmenter took: how much of the share it has heard.
let blocks = 0;

async function capture(segment: boolean): Promise<ShareReport> {
  const result = await captureOtherParty();
  if (segment && result.stream) {
    segmenter = new PcmSegmenter({
      intervalMs: 10_000,
      silenceMs: 700,
      onSegment: (s) => segments.push(s.size),
      onLevel: () => (blocks += 1),
    });
    await segmenter.startWithStream(result.stream);
  }
  return {
    reason: result.reason ?? null,
    audioTracks: result.stream?.getAudioTracks().length ?? 0,
    videoTracks: result.stream?.getVideoTracks().length ?? 0,
  };
}

function stop(): number[] {
  segmenter?.stop();
  return segments;
}

const heardSeconds = (): number => (blocks * 128) / 16_000;

Object.assign(window, { shareTest: { capture, stop, heardSeconds } });
