// The OCR files packaged with the pages: where each one is served from, and the installed file it is copied from.
//
// The worker picks one of the three LSTM engines by the browser's WebAssembly features, so all three ship.

/** A file the build copies into the pages (see ocrFilesPlugin). */
export interface PackagedFile {
  /** Path inside the built pages, without a leading slash. */
  servedAt: string;
  /** Path under node_modules, or the absolute path of a file a Debian package installs. */
  copiedFrom: string;
}

export const OCR_FOLDER = 'ocr';
export const OCR_WORKER_FILE = `${OCR_FOLDER}/worker.min.js`;
export const OCR_CORE_FOLDER = `${OCR_FOLDER}/core`;
export const OCR_LANG_FOLDER = `${OCR_FOLDER}/lang`;

const ENGINE_FILES = [
  'tesseract-core-relaxedsimd-lstm.wasm.js',
  'tesseract-core-simd-lstm.wasm.js',
  'tesseract-core-lstm.wasm.js',
];

export const PACKAGED_OCR_FILES: readonly PackagedFile[] = [
  { servedAt: OCR_WORKER_FILE, copiedFrom: 'tesseract.js/dist/worker.min.js' },
  ...ENGINE_FILES.map((name) => ({ servedAt: `${OCR_CORE_FOLDER}/${name}`, copiedFrom: `tesseract.js-core/${name}` })),
  { servedAt: `${OCR_LANG_FOLDER}/eng.traineddata.gz`, copiedFrom: '@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz' },
];
