// Offers generated text to the user as a downloaded file of the given type.

import { downloadBlob } from '../../export/download';

export function downloadText(fileName: string, mimeType: string, text: string): void {
  downloadBlob(new Blob([text], { type: mimeType }), fileName);
}
