// 16-bit mono WAV files from float or integer samples.
//
//   const wav = encodeWav(toPcm16(floatBlocks, total), 16_000); // Blob "audio/wav", 44 + 2n bytes

const HEADER_BYTES = 44;

/** A RIFF/WAVE file of integer PCM, one channel, 16 bits, little-endian. */
export function encodeWav(samples: Int16Array, sampleRate: number): Blob {
  const dataBytes = samples.length * 2;
  const view = new DataView(new ArrayBuffer(HEADER_BYTES + dataBytes));
  writeTag(view, 0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  writeTag(view, 8, 'WAVE');
  writeTag(view, 12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  writeTag(view, 36, 'data');
  view.setUint32(40, dataBytes, true);
  let offset = HEADER_BYTES;
  for (const sample of samples) {
    view.setInt16(offset, sample, true);
    offset += 2;
  }
  return new Blob([view.buffer], { type: 'audio/wav' });
}

function writeTag(view: DataView, offset: number, tag: string): void {
  for (let i = 0; i < tag.length; i++) view.setUint8(offset + i, tag.charCodeAt(i));
}

/** Clamps to [-1, 1] and scales asymmetrically so that -1 → -32768 and 1 → 32767; NaN → 0. */
export function pcm16Of(sample: number): number {
  if (Number.isNaN(sample)) return 0;
  const clamped = Math.max(-1, Math.min(1, sample));
  return Math.trunc(clamped < 0 ? clamped * 32_768 : clamped * 32_767);
}

/** Joins float blocks, in order, into one array of `total` signed 16-bit samples. */
export function toPcm16(blocks: readonly Float32Array[], total: number): Int16Array {
  const out = new Int16Array(total);
  let at = 0;
  for (const block of blocks) {
    for (let i = 0; i < block.length; i++) out[at++] = pcm16Of(block[i]);
  }
  return out;
}
