// The WAV check the capture and transcription tests rely on.
import { describe, expect, it } from 'vitest';
import { makeWav } from './testWav';
import { wavProblems, wavSamples } from './wav';

describe('wavProblems', () => {
  it('accepts a 16 kHz mono 16-bit PCM file', () => {
    const wav = makeWav({ samples: 320 });
    expect(wavProblems(wav)).toEqual([]);
    expect(wavSamples(wav)).toHaveLength(320);
  });

  const truncated = makeWav({ samples: 100 }).subarray(0, 100);
  const riffTooBig = makeWav();
  new DataView(riffTooBig.buffer).setUint32(4, 999999, true);
  const dataTooBig = makeWav({ samples: 10 });
  const fixedRiff = new DataView(dataTooBig.buffer);
  fixedRiff.setUint32(40, 400, true);

  it.each([
    ['not a WAV at all', new TextEncoder().encode('hello world, not audio'), /not a RIFF\/WAVE/],
    ['a cut-off file', truncated, /RIFF size/],
    ['a RIFF size that disagrees with the bytes', riffTooBig, /RIFF size 999999/],
    ['a data chunk longer than the file', dataTooBig, /data chunk claims 400 bytes/],
    ['48 kHz', makeWav({ sampleRate: 48000 }), /sample rate is 48000, expected 16000/],
    ['stereo', makeWav({ channels: 2 }), /channels is 2, expected 1/],
    ['8-bit', makeWav({ bitsPerSample: 8 }), /bits per sample is 8, expected 16/],
  ])('names the fault in %s', (_case, bytes, fault) => {
    const problems = wavProblems(bytes);
    expect(problems.join('; ')).toMatch(fault);
  });
});
