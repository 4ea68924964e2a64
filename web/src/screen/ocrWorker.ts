// The page's one OCR worker: created on first use (or by the warm-up) and kept for the page's life.
//
//   void warmUpOcr((progress, status) => show(status, progress));   // load the engine ahead of time
//   const worker = await getOcrWorker();                            // every caller gets the same one
//
// A creation that fails stays failed: later calls get the same failure until the page loads again.
// An engine the page may not run hangs instead of failing, so each caller waits at most `startLimitMs`
// for the creation; the creation itself goes on, and a later call may still get the worker.

export type OcrProgress = (progress: number, status: string) => void;

export interface OcrRecognition {
  data: { text?: string | null };
}

export interface OcrWorker {
  recognize(image: HTMLCanvasElement): Promise<OcrRecognition>;
}

/** A progress report of the OCR client, as its logger receives it. */
export interface OcrReport {
  status?: unknown;
  progress?: unknown;
}

export type CreateOcrWorker = (logger: (report: OcrReport) => void) => Promise<OcrWorker>;

export interface OcrWorkerCache {
  getOcrWorker(onProgress?: OcrProgress): Promise<OcrWorker>;
  /** Settles when the worker is ready or its creation failed; never rejects. */
  warmUpOcr(onProgress?: OcrProgress): Promise<void>;
}

export const OCR_START_LIMIT_MS = 60_000;
export const OCR_START_TIMEOUT = 'The OCR engine did not start within a minute.';

function withinLimit<T>(work: Promise<T>, limitMs: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(OCR_START_TIMEOUT)), limitMs);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

export function makeOcrWorkerCache(create: CreateOcrWorker, startLimitMs = OCR_START_LIMIT_MS): OcrWorkerCache {
  let ready: OcrWorker | null = null;
  let pending: Promise<OcrWorker> | null = null;

  const getOcrWorker = (onProgress?: OcrProgress): Promise<OcrWorker> => {
    if (ready) return Promise.resolve(ready);
    if (pending) return withinLimit(pending, startLimitMs);
    // The worker keeps this logger for life, so the first caller's callback also hears every later recognition.
    const logger = (report: OcrReport) => {
      if (!onProgress || typeof report.status !== 'string' || report.status === '') return;
      if (typeof report.progress !== 'number') return;
      onProgress(report.progress, report.status);
    };
    pending = create(logger).then((worker) => {
      ready = worker;
      return worker;
    });
    // The failure is kept for later callers; nobody may be waiting on it right now.
    pending.catch(() => undefined);
    return withinLimit(pending, startLimitMs);
  };

  const warmUpOcr = async (onProgress?: OcrProgress): Promise<void> => {
    try {
      await getOcrWorker(onProgress);
    } catch {
      // The first screen read reports the same failure.
    }
  };

  return { getOcrWorker, warmUpOcr };
}
