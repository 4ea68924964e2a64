// Reads a user-chosen file as text: UTF-8 unless a byte-order mark names another Unicode encoding.

function encodingOf(bytes: Uint8Array): string {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return 'utf-16le';
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return 'utf-16be';
  return 'utf-8';
}

/** Rejects with the platform's read error; invalid bytes become replacement characters. */
export async function readTextFile(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  // The decoder drops the byte-order mark of its own encoding.
  return new TextDecoder(encodingOf(bytes)).decode(bytes);
}
