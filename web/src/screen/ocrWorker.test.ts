import { afterEach, describe, expect, it, vi } from 'vitest';
import { OCR_START_TIMEOUT, makeOcrWorkerCache, type OcrReport, type OcrWorker } from './ocrWorker';

const worker: OcrWorker = { recognize: async () => ({ data: { text: 'x' } }) };

function controlledCreation() {
  let logger: (report: OcrReport) => void = () => undefined;
  let settle: { resolve(w: OcrWorker): void; reject(reason: unknown): void } = { resolve: () => {}, reject: () => {} };
  const create = vi.fn(
    (given: (report: OcrReport) => void) =>
      new Promise<OcrWorker>((resolve, reject) => {
        logger = given;
        settle = { resolve, reject };
      }),
  );
  return { create, report: (r: OcrReport) => logger(r), settle: () => settle };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the page OCR worker', () => {
  it('is created once for all callers, the warm-up included', async () => {
    const creation = controlledCreation();
    const cache = makeOcrWorkerCache(creation.create);
    const warmUp = cache.warmUpOcr();
    const read = cache.getOcrWorker();
    creation.settle().resolve(worker);
    await expect(read).resolves.toBe(worker);
    await expect(warmUp).resolves.toBeUndefined();
    await expect(cache.getOcrWorker()).resolves.toBe(worker);
    expect(creation.create).toHaveBeenCalledTimes(1);
  });

  it('keeps a failed creation for every later call and never retries', async () => {
    const create = vi.fn(async () => {
      throw 'Error: worker script missing';
    });
    const cache = makeOcrWorkerCache(create);
    await expect(cache.warmUpOcr()).resolves.toBeUndefined();
    await expect(cache.getOcrWorker()).rejects.toBe('Error: worker script missing');
    await expect(cache.getOcrWorker()).rejects.toBe('Error: worker script missing');
    expect(create).toHaveBeenCalledTimes(1);
  });

  it('passes reports to the first caller only, also those of later recognitions', async () => {
    const creation = controlledCreation();
    const cache = makeOcrWorkerCache(creation.create);
    const warmUpReports: Array<[number, string]> = [];
    const readReports: Array<[number, string]> = [];
    void cache.warmUpOcr((progress, status) => warmUpReports.push([progress, status]));
    const read = cache.getOcrWorker((progress, status) => readReports.push([progress, status]));
    creation.report({ status: 'loading tesseract core', progress: 0.5 });
    creation.report({ status: '', progress: 1 });
    creation.report({ status: 'initializing api', progress: 'half' });
    creation.settle().resolve(worker);
    await read;
    creation.report({ status: 'recognizing text', progress: 1 });
    expect(warmUpReports).toEqual([
      [0.5, 'loading tesseract core'],
      [1, 'recognizing text'],
    ]);
    expect(readReports).toEqual([]);
  });

  it('lets a caller stop waiting on a creation that hangs, while the creation goes on', async () => {
    vi.useFakeTimers();
    const creation = controlledCreation();
    const cache = makeOcrWorkerCache(creation.create, 1000);
    const first = cache.getOcrWorker();
    const firstFailure = expect(first).rejects.toThrow(OCR_START_TIMEOUT);
    await vi.advanceTimersByTimeAsync(1000);
    await firstFailure;
    const second = cache.getOcrWorker();
    creation.settle().resolve(worker);
    await expect(second).resolves.toBe(worker);
    expect(creation.create).toHaveBeenCalledTimes(1);
  });
});
