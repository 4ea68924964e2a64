// The page's OCR client is told where every packaged file is, so it never falls back to a CDN.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const createWorker = vi.hoisted(() => vi.fn());
vi.mock('tesseract.js', () => ({ createWorker }));

beforeEach(() => {
  vi.resetModules();
  createWorker.mockReset();
});

async function freshPageOcr() {
  return import('./packagedOcr');
}

describe('the packaged OCR client', () => {
  it('creates an English LSTM worker from the packaged files only, without a cache or blob worker', async () => {
    const worker = { recognize: vi.fn() };
    createWorker.mockResolvedValue(worker);
    const { getOcrWorker } = await freshPageOcr();
    await expect(getOcrWorker()).resolves.toBe(worker);
    const [language, mode, options] = createWorker.mock.calls[0]!;
    const origin = window.location.origin;
    expect([language, mode]).toEqual(['eng', 1]);
    expect(options).toMatchObject({
      workerPath: `${origin}/ocr/worker.min.js`,
      corePath: `${origin}/ocr/core`,
      langPath: `${origin}/ocr/lang`,
      cacheMethod: 'none',
      workerBlobURL: false,
    });
  });

  it.each([
    ['its bare text', 'Error: network error', 'Error: network error'],
    ['no reason at all', undefined, 'The OCR engine could not be loaded.'],
  ])('passes on a failed creation with %s', async (_case, reason, message) => {
    createWorker.mockRejectedValue(reason);
    const { getOcrWorker } = await freshPageOcr();
    await expect(getOcrWorker()).rejects.toSatisfy(
      (failure) => failure === message || (failure instanceof Error && failure.message === message),
    );
  });
});
