// Clean-up of recognised text: blanks at line ends and empty lines go, blanks that indent a line stay.

export function cleanOcrText(text: string | null | undefined): string {
  return (text ?? '').replace(/\s*\n/g, '\n').trim();
}
