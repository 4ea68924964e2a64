import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { PACKAGED_OCR_FILES } from './ocrFiles';

const NODE_MODULES = join(__dirname, '..', '..', 'node_modules');

describe('packaged OCR files', () => {
  it('are all installed where the build copies them from', () => {
    const missing = PACKAGED_OCR_FILES.filter((file) => !existsSync(join(NODE_MODULES, file.copiedFrom)));
    expect(missing).toEqual([]);
  });
});
