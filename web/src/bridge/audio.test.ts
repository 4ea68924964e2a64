// Base64 of segments and the local transcription command, in a browser and in the desktop shell.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LOCAL_WHISPER_UNAVAILABLE, blobToBase64, localWhisperSetUp, transcribeLocal } from './audio';
import { installFakeShell, type FakeShell } from '../../testing/fakeShell';

let shell: FakeShell | undefined;
afterEach(() => shell?.remove());

describe('blobToBase64', () => {
  it.each([
    ['zero bytes', new Blob([]), ''],
    ['one byte', new Blob([new Uint8Array([0xff])]), '/w=='],
    ['bytes needing every symbol', new Blob([new Uint8Array([0xfb, 0xff, 0xbf, 0x00, 0x10])], { type: 'audio/wav' }), '+/+/ABA='],
    ['a type holding a comma', new Blob(['Quillory'], { type: 'audio/webm;codecs="opus,vp8"' }), 'UXVpbGxvcnk='],
  ])('turns %s into standard base64', async (_label, blob, expected) => {
    await expect(blobToBase64(blob)).resolves.toBe(expected);
  });
});

describe('transcribeLocal', () => {
  it('rejects in an ordinary browser without reading the segment', async () => {
    const segment = new Blob(['RIFF'], { type: 'audio/wav' });
    const read = vi.spyOn(FileReader.prototype, 'readAsDataURL');
    await expect(transcribeLocal(segment)).rejects.toThrow(new Error(LOCAL_WHISPER_UNAVAILABLE));
    expect(read).not.toHaveBeenCalled();
  });

  it('sends the segment as base64 with its type and yields the reply as it comes', async () => {
    shell = installFakeShell();
    shell.answer('transcribe_local', () => '');
    await expect(transcribeLocal(new Blob(['RIFF'], { type: 'audio/wav' }))).resolves.toBe('');
    shell.answer('transcribe_local', () => 'hello there');
    await expect(transcribeLocal(new Blob(['abc']))).resolves.toBe('hello there');
    expect(shell.callsTo('transcribe_local')).toEqual([
      { audioBase64: 'UklGRg==', mime: 'audio/wav' },
      { audioBase64: 'YWJj', mime: '' },
    ]);
  });

  it('rejects with an error whose message is exactly the command text', async () => {
    shell = installFakeShell();
    const text = 'Local STT not configured: set WHISPER_CPP_PATH to your whisper.cpp CLI binary.';
    shell.fail('transcribe_local', text);
    const failure = await transcribeLocal(new Blob(['x'], { type: 'audio/wav' })).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(text);
  });
});

describe('localWhisperSetUp', () => {
  it.each([
    ['the program is missing', 'Local STT not configured: set WHISPER_CPP_PATH to your whisper.cpp CLI binary.', false],
    ['the model is missing', 'Local STT not configured: set WHISPER_MODEL_PATH to a GGML model file.', false],
    ['both are set: the audio is refused', 'bad audio base64: Invalid symbol 33, offset 0.', true],
  ])('asks the shell without audio: %s', async (_label, reply, setUp) => {
    shell = installFakeShell();
    shell.fail('transcribe_local', reply);
    await expect(localWhisperSetUp()).resolves.toBe(setUp);
    expect(shell.callsTo('transcribe_local')).toEqual([{ audioBase64: '!', mime: 'audio/wav' }]);
  });

  it('is not set up in an ordinary browser', async () => {
    await expect(localWhisperSetUp()).resolves.toBe(false);
  });
});
