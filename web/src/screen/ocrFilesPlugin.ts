// Build step that copies the OCR worker, engines and English data out of node_modules into the pages,
// and serves the same files from the development server, so the OCR client never reaches a CDN.
//
//   plugins: [react(), packagedOcrFiles()]
//
// The build config's loader wants file extensions on the imports it follows, hence the `.js` below.

import { createReadStream } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Plugin } from 'vite';
import { PACKAGED_OCR_FILES } from './ocrFiles.js';

function contentType(path: string): string {
  return path.endsWith('.js') ? 'text/javascript; charset=utf-8' : 'application/octet-stream';
}

export function packagedOcrFiles(): Plugin {
  let modulesDir = '';
  return {
    name: 'quillory-packaged-ocr-files',
    configResolved(config) {
      modulesDir = join(config.root, 'node_modules');
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? '').split('?')[0];
        const file = PACKAGED_OCR_FILES.find((candidate) => `/${candidate.servedAt}` === path);
        if (!file) return next();
        res.setHeader('content-type', contentType(file.servedAt));
        createReadStream(join(modulesDir, file.copiedFrom)).on('error', next).pipe(res);
      });
    },
    async generateBundle() {
      for (const file of PACKAGED_OCR_FILES) {
        const source = await readFile(join(modulesDir, file.copiedFrom));
        this.emitFile({ type: 'asset', fileName: file.servedAt, source });
      }
    },
  };
}
