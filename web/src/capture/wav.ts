// 16-bit mono WAV files from float or integer samples.
//
//   const wav = encodeWav(toPcm16(floatBlocks, total), 16_000); // Blob "audio/wav", 44 + 2n bytes
//
// `toPcm16` leaves room for the header in front of its samples, so `encodeWav` writes the header
// there and the file's bytes are written once, into one buffer.

const HEADER_BYTES = 44;

/** Whether the samples sit right behind a header's worth of room at the start of their own buffer. */
function hasHeaderRoom(samples: Int16Array): boolean {
  return samples.byteOffset === HEADER_BYTES && samples.buffer.byteLength === HEADER_BYTES + samples.byteLength;
}

/** A RIFF/WAVE file of integer PCM, one channel, 16 bits, little-endian. */
export function encodeWav(samples: Int16Array, sampleRate: number): Blob {
  const dataBytes = samples.length * 2;
  const inPlace = hasHeaderRoom(samples);
  const view = new DataView(inPlace ? samples.buffer : new ArrayBuffer(HEADER_BYTES + dataBytes));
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
  if (!inPlace) writeSamples(view, samples);
  else if (!LITTLE_ENDIAN_HOST) swapToLittleEndian(view, samples.length);
  return new Blob([view.buffer as ArrayBuffer], { type: 'audio/wav' });
}

const LITTLE_ENDIAN_HOST = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// A straight copy where the host's byte order is the file's: ten times faster than DataView writes.
function writeSamples(view: DataView, samples: Int16Array): void {
  if (LITTLE_ENDIAN_HOST) {
    new Int16Array(view.buffer, HEADER_BYTES, samples.length).set(samples);
    return;
  }
  for (let i = 0; i < samples.length; i++) view.setInt16(HEADER_BYTES + i * 2, samples[i], true);
}

function swapToLittleEndian(view: DataView, count: number): void {
  for (let i = 0; i < count; i++) view.setInt16(HEADER_BYTES + i * 2, view.getInt16(HEADER_BYTES + i * 2), true);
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
  const out = new Int16Array(new ArrayBuffer(HEADER_BYTES + total * 2), HEADER_BYTES, total);
  let at = 0;
  // `pcm16Of` written out: storing into an Int16Array truncates toward zero and makes NaN 0.
  for (const block of blocks) {
    for (let i = 0; i < block.length; i++) {
      const sample = block[i];
      if (sample < 0) out[at++] = sample < -1 ? -32_768 : sample * 32_768;
      else out[at++] = sample > 1 ? 32_767 : sample * 32_767;
    }
  }
  return out;
}
