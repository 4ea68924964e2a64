// The Unicode font of the PDF notes, packaged with the pages: copied at build time from Debian's
// fonts-dejavu-core, so a PDF that needs it never reaches the network.

import type { PackagedFile } from '../screen/ocrFiles';

export const PDF_FONT_FILE: PackagedFile = {
  servedAt: 'fonts/DejaVuSans.ttf',
  copiedFrom: '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
};
