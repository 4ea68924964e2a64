// Builds small PCM WAV files for tests: silence or a tone, any shape.

export function makeWav(options: { samples?: number; sampleRate?: number; channels?: number; bitsPerSample?: number } = {}): Uint8Array<ArrayBuffer> {
  const { samples = 1600, sampleRate = 16000, channels = 1, bitsPerSample = 16 } = options;
  const blockAlign = (channels * bitsPerSample) / 8;
  const dataBytes = samples * blockAlign;
  const bytes = new Uint8Array(44 + dataBytes);
  const view = new DataView(bytes.buffer);
  const ascii = (offset: number, text: string) => [...text].forEach((c, i) => view.setUint8(offset + i, c.charCodeAt(0)));
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * blockAlign, true);
  view.setUint16(32, blockAlign, true);
  view.setUint16(34, bitsPerSample, true);
  ascii(36, 'data');
  view.setUint32(40, dataBytes, true);
  if (bitsPerSample === 16) {
    for (let i = 0; i < samples * channels; i++) view.setInt16(44 + i * 2, Math.round(8000 * Math.sin(i / 5)), true);
  }
  return bytes;
}
