// Test page: the microphone through PcmSegmenter into Groq's transcription, driven from the test.
import { PcmSegmenter, openMicrophone } from '../../src/capture';
import { blobToBase64 } from '../../src/bridge/audio';
import { groqTranscribe } from '../../src/providers/groqClient';

interface SegmentReport {
  bytes: number;
  type: string;
  /** Page time of the cut, in ms. */
  at: number;
  text?: string;
  error?: string;
}

const reports: SegmentReport[] = [];
const errors: string[] = [];
let levels = 0;
let segmenter: PcmSegmenter | null = null;

async function start(key: string, prompt: string): Promise<void> {
  const stream = await openMicrophone();
  segmenter = new PcmSegmenter({
    intervalMs: 10_000,
    silenceMs: 700,
    onLevel: () => (levels += 1),
    onError: (error) => errors.push(String(error)),
    onSegment: (segment) => {
      const report: SegmentReport = { bytes: segment.size, type: segment.type, at: performance.now() };
      reports.push(report);
      groqTranscribe(segment, key, prompt).then(
        (text) => (report.text = text),
        (error: unknown) => (report.error = String(error)),
      );
    },
  });
  await segmenter.startWithStream(stream);
}

function stop(): void {
  segmenter?.stop();
}

/** The page's base64 of the given bytes, and whether it took the platform's own encoder. */
async function base64(bytes: number[]): Promise<{ text: string; native: boolean }> {
  const text = await blobToBase64(new Blob([new Uint8Array(bytes)], { type: 'audio/wav' }));
  return { text, native: 'toBase64' in Uint8Array.prototype };
}

Object.assign(window, { captureTest: { start, stop, reports, errors, levels: () => levels, base64 } });
