// The OCR client of the pages: tesseract.js with its worker, engine and English data taken only from the
// packaged pages (never a CDN), English in LSTM-only mode, no cache in page storage.

import { OCR_CORE_FOLDER, OCR_LANG_FOLDER, OCR_WORKER_FILE } from './ocrFiles';
import { makeOcrWorkerCache, type OcrReport, type OcrWorker } from './ocrWorker';

const LSTM_ONLY = 1;
export const OCR_LOAD_FAILED = 'The OCR engine could not be loaded.';

function packagedUrl(path: string): string {
  return new URL(`${import.meta.env.BASE_URL}${path}`, window.location.href).href;
}

/** The client fails with bare texts, or with nothing at all when its worker script cannot load. */
function ocrFailure(reason: unknown): unknown {
  if (reason instanceof Error || (typeof reason === 'string' && reason !== '')) return reason;
  return new Error(OCR_LOAD_FAILED);
}

async function createPackagedWorker(logger: (report: OcrReport) => void): Promise<OcrWorker> {
  try {
    const { createWorker } = await import('tesseract.js');
    return await createWorker('eng', LSTM_ONLY, {
      workerPath: packagedUrl(OCR_WORKER_FILE),
      corePath: packagedUrl(OCR_CORE_FOLDER),
      langPath: packagedUrl(OCR_LANG_FOLDER),
      cacheMethod: 'none',
      gzip: true,
      // The policy's worker-src admits the packaged script itself.
      workerBlobURL: false,
      logger,
      // Without a handler the client also throws each failure out of its message listener.
      errorHandler: () => undefined,
    });
  } catch (reason) {
    throw ocrFailure(reason);
  }
}

export const { getOcrWorker, warmUpOcr } = makeOcrWorkerCache(createPackagedWorker);
