// The multipart parser on the shapes browsers send and on bodies it must refuse.
import { describe, expect, it } from 'vitest';
import { parseMultipart } from './multipart';

const type = 'multipart/form-data; boundary=----formdata-abc';
const body = (...lines: string[]) => Buffer.from(lines.join('\r\n'), 'latin1');

describe('parseMultipart', () => {
  it('reads text fields and a file whose bytes contain line breaks and dashes', () => {
    const form = parseMultipart(
      body(
        '------formdata-abc',
        'Content-Disposition: form-data; name="file"; filename="a%22b.wav"',
        'Content-Type: audio/wav',
        '',
        '\r\n--not-the-boundary\r\n\x00\xff',
        '------formdata-abc',
        'Content-Disposition: form-data; name="model"',
        '',
        'whisper-large-v3-turbo',
        '------formdata-abc--',
        '',
      ),
      type,
    );
    expect(form.parts.map((p) => p.name)).toEqual(['file', 'model']);
    expect(form.files.file.filename).toBe('a"b.wav');
    expect([...form.files.file.data]).toEqual([...Buffer.from('\r\n--not-the-boundary\r\n\x00\xff', 'latin1')]);
    expect(form.fields).toEqual({ model: 'whisper-large-v3-turbo' });
  });

  it.each([
    ['a JSON content type', 'application/json', body('{}'), /not a multipart/],
    ['a body without the boundary', type, body('hello'), /no boundary/],
    ['a body that never closes', type, body('------formdata-abc', 'Content-Disposition: form-data; name="a"', '', 'x'), /closing boundary/],
    ['a part without a name', type, body('------formdata-abc', 'Content-Disposition: form-data', '', 'x', '------formdata-abc--'), /field name/],
  ])('refuses %s', (_case, contentType, raw, fault) => {
    expect(() => parseMultipart(raw, contentType)).toThrow(fault);
  });
});
