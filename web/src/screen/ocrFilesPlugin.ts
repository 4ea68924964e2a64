// Build step that copies files the pages use offline (the OCR worker, engines and English data out of
// node_modules, the PDF notes' font out of its Debian package) into the pages, and serves the same
// files from the development server, so neither the OCR client nor a PDF export reaches the network.
//
//   plugins: [react(), packagedFiles([...PACKAGED_OCR_FILES, PDF_FONT_FILE])]
//
// The build config's loader wants file extensions on the imports it follows, hence the `.js` below.

import { createReadStream } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import type { Plugin } from 'vite';
import type { PackagedFile } from './ocrFiles.js';

function contentType(path: string): string {
  if (path.endsWith('.js')) return 'text/javascript; charset=utf-8';
  return path.endsWith('.ttf') ? 'font/ttf' : 'application/octet-stream';
}

export function packagedFiles(files: readonly PackagedFile[]): Plugin {
  let modulesDir = '';
  return {
    name: 'quillory-packaged-files',
    configResolved(config) {
      modulesDir = join(config.root, 'node_modules');
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? '').split('?')[0];
        const file = files.find((candidate) => `/${candidate.servedAt}` === path);
        if (!file) return next();
        res.setHeader('content-type', contentType(file.servedAt));
        createReadStream(resolve(modulesDir, file.copiedFrom)).on('error', next).pipe(res);
      });
    },
    async generateBundle() {
      for (const file of files) {
        const source = await readFile(resolve(modulesDir, file.copiedFrom));
        this.emitFile({ type: 'asset', fileName: file.servedAt, source });
      }
    },
  };
}
