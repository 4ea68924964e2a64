// Builds the history benchmark's seeding module (pages/historySeed.ts) into one classic script, for
// the desktop benchmark, which runs it in a page of the app's origin inside the shell.
//
//   npx vite build --config bench/historySeedScript.config.ts --outDir <folder>   # → <folder>/historySeed.js
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export default defineConfig({
  publicDir: false,
  logLevel: 'warn',
  build: {
    emptyOutDir: true,
    target: 'es2022',
    minify: false,
    lib: {
      entry: fileURLToPath(new URL('pages/historySeed.ts', import.meta.url)),
      formats: ['iife'],
      name: 'quilloryHistorySeed',
      fileName: () => 'historySeed.js',
    },
  },
});
