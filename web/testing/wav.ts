// Checks that bytes form the WAV files the pages send: a valid RIFF/WAVE header whose sizes agree
// with the bytes, 16 kHz, mono, 16-bit PCM.
//
//   expect(wavProblems(form.files.file!.data)).toEqual([]);

export interface WavHeader {
  audioFormat: number;
  channels: number;
  sampleRate: number;
  byteRate: number;
  blockAlign: number;
  bitsPerSample: number;
  /** Bytes the data chunk claims. */
  dataBytes: number;
  /** Offset of the first sample byte. */
  dataOffset: number;
}

export interface WavExpectation {
  sampleRate: number;
  channels: number;
  bitsPerSample: number;
}

export const SEGMENT_WAV: WavExpectation = { sampleRate: 16000, channels: 1, bitsPerSample: 16 };

/** Throws an Error naming the first structural fault. */
export function readWavHeader(bytes: Uint8Array): WavHeader {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (offset: number) => String.fromCharCode(...bytes.subarray(offset, offset + 4));
  if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw new Error('not a RIFF/WAVE file');
  const riffSize = view.getUint32(4, true);
  if (riffSize !== bytes.byteLength - 8) {
    throw new Error(`RIFF size ${riffSize} does not match the file (${bytes.byteLength - 8} bytes after it)`);
  }
  let format: Omit<WavHeader, 'dataBytes' | 'dataOffset'> | null = null;
  let offset = 12;
  while (offset + 8 <= bytes.byteLength) {
    const id = tag(offset);
    const size = view.getUint32(offset + 4, true);
    const body = offset + 8;
    if (id === 'fmt ') {
      if (size < 16) throw new Error(`fmt chunk too short (${size} bytes)`);
      format = {
        audioFormat: view.getUint16(body, true),
        channels: view.getUint16(body + 2, true),
        sampleRate: view.getUint32(body + 4, true),
        byteRate: view.getUint32(body + 8, true),
        blockAlign: view.getUint16(body + 12, true),
        bitsPerSample: view.getUint16(body + 14, true),
      };
    }
    if (id === 'data') {
      if (!format) throw new Error('data chunk before the fmt chunk');
      if (body + size > bytes.byteLength) {
        throw new Error(`data chunk claims ${size} bytes but only ${bytes.byteLength - body} follow`);
      }
      return { ...format, dataBytes: size, dataOffset: body };
    }
    offset = body + size + (size % 2);
  }
  throw new Error(format ? 'no data chunk' : 'no fmt chunk');
}

/** Every way the bytes differ from a PCM WAV of the expected shape; empty when they match. */
export function wavProblems(bytes: Uint8Array, expected: WavExpectation = SEGMENT_WAV): string[] {
  let header: WavHeader;
  try {
    header = readWavHeader(bytes);
  } catch (error) {
    return [(error as Error).message];
  }
  const problems: string[] = [];
  const expect = (what: string, actual: number, wanted: number) => {
    if (actual !== wanted) problems.push(`${what} is ${actual}, expected ${wanted}`);
  };
  expect('audio format', header.audioFormat, 1);
  expect('channels', header.channels, expected.channels);
  expect('sample rate', header.sampleRate, expected.sampleRate);
  expect('bits per sample', header.bitsPerSample, expected.bitsPerSample);
  const blockAlign = (expected.channels * expected.bitsPerSample) / 8;
  expect('block align', header.blockAlign, blockAlign);
  expect('byte rate', header.byteRate, expected.sampleRate * blockAlign);
  if (header.dataBytes % blockAlign !== 0) problems.push(`data length ${header.dataBytes} is not whole frames`);
  return problems;
}

/** The 16-bit samples of a WAV whose header passed `readWavHeader`. */
export function wavSamples(bytes: Uint8Array): Int16Array {
  const header = readWavHeader(bytes);
  const view = new DataView(bytes.buffer, bytes.byteOffset + header.dataOffset, header.dataBytes);
  const samples = new Int16Array(Math.floor(header.dataBytes / 2));
  for (let i = 0; i < samples.length; i++) samples[i] = view.getInt16(i * 2, true);
  return samples;
}
