// The plain-text settings the panel keeps in page storage: profile, glossary and raw microphone.
//
// Reads never fail (an unreadable store reads as nothing); writes throw and the caller reports them.

export const PROFILE_KEY = 'Quillory.profile';
export const GLOSSARY_KEY = 'Quillory.glossary';
export const RAW_MIC_KEY = 'Quillory.rawMic';

export function readPreference(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePreference(storage: Storage | null, key: string, value: string): void {
  storage?.setItem(key, value);
}
