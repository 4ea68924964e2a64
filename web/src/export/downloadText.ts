// Offers generated text to the user as a downloaded file of the given type; rejects when the
// desktop shell could not save it.

import { downloadBlob } from './download';

export function downloadText(fileName: string, mimeType: string, text: string): Promise<void> {
  return downloadBlob(new Blob([text], { type: mimeType }), fileName);
}
