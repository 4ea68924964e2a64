// The WAV bytes of a segment and the float-to-16-bit conversion.
import { describe, expect, it } from 'vitest';
import { encodeWav, pcm16Of, toPcm16 } from './wav';

async function bytesOf(blob: Blob): Promise<number[]> {
  return [...new Uint8Array(await blob.arrayBuffer())];
}

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const u32 = (n: number) => [n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, (n >>> 24) & 0xff];
const u16 = (n: number) => [n & 0xff, (n >>> 8) & 0xff];

describe('encodeWav', () => {
  it('writes the 44-byte header and little-endian samples exactly', async () => {
    const wav = encodeWav(new Int16Array([0, 1, -1, 32767, -32768]), 16_000);
    expect(wav.type).toBe('audio/wav');
    expect(await bytesOf(wav)).toEqual([
      ...ascii('RIFF'), ...u32(46), ...ascii('WAVE'),
      ...ascii('fmt '), ...u32(16), ...u16(1), ...u16(1), ...u32(16_000), ...u32(32_000), ...u16(2), ...u16(16),
      ...ascii('data'), ...u32(10),
      0x00, 0x00, 0x01, 0x00, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x80,
    ]);
  });

  it('takes the rate it is given and writes an empty file as a bare header', async () => {
    const bytes = await bytesOf(encodeWav(new Int16Array(0), 44_100));
    expect(bytes).toHaveLength(44);
    expect(bytes.slice(4, 8)).toEqual(u32(36));
    expect(bytes.slice(24, 32)).toEqual([...u32(44_100), ...u32(88_200)]);
    expect(bytes.slice(40, 44)).toEqual(u32(0));
  });

  it('sizes the longest segment at 320,300 bytes', () => {
    expect(encodeWav(new Int16Array(160_128), 16_000).size).toBe(320_300);
  });
});

describe('pcm16Of', () => {
  it.each([
    [0, 0],
    [1, 32_767],
    [-1, -32_768],
    [0.5, 16_383],
    [-0.5, -16_384],
    [1.5, 32_767],
    [-7, -32_768],
    [0.00001, 0],
    [-0.00001, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 32_767],
  ])('turns %d into %d', (sample, expected) => {
    expect(new Int16Array([pcm16Of(sample)])[0]).toBe(expected);
  });
});

describe('toPcm16', () => {
  it('joins blocks in order into one array', () => {
    const joined = toPcm16([new Float32Array([0.5, -1]), new Float32Array([]), new Float32Array([1])], 3);
    expect([...joined]).toEqual([16_383, -32_768, 32_767]);
  });
});
