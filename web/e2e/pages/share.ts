// Test page: the other participants' channel through captureOtherParty, optionally cut by PcmSegmenter.
import { PcmSegmenter, captureOtherParty } from '../../src/capture';

interface ShareReport {
  reason: string | null;
  audioTracks: number;
  videoTracks: number;
}

const segments: number[] = [];
let segmenter: PcmSegmenter | null = null;

async function capture(segment: boolean): Promise<ShareReport> {
  const result = await captureOtherParty();
  if (segment && result.stream) {
    segmenter = new PcmSegmenter({ intervalMs: 10_000, silenceMs: 700, onSegment: (s) => segments.push(s.size) });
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

Object.assign(window, { shareTest: { capture, stop } });
