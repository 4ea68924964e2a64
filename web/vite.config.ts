// Build of the pages into ../dist, and the unit-test settings.
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { PDF_FONT_FILE } from './src/export/pdfFontFile.js';
import { PACKAGED_OCR_FILES } from './src/screen/ocrFiles.js';
import { packagedFiles } from './src/screen/ocrFilesPlugin.js';

export default defineConfig({
  plugins: [react(), packagedFiles([...PACKAGED_OCR_FILES, PDF_FONT_FILE])],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
  },
  // The memory search's worker is started as a module worker.
  worker: { format: 'es' },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}', 'testing/**/*.test.ts'],
    restoreMocks: true,
    // Time limits only catch hangs: on a busy machine a test is slow, not stuck.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
