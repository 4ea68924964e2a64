// The word tokenizer shared by the knowledge search and the memory search over saved calls.
//
//   tokenize("What's the café price?")  // ["caf", "price"]
//
// Only ASCII letters and digits make words, so accented letters, apostrophes and hyphens split them.

export const STOP_WORDS: readonly string[] = [
  'a', 'an', 'the', 'of', 'to', 'in', 'on', 'for', 'and', 'or', 'is', 'are', 'was', 'were', 'be',
  'been', 'being', 'at', 'by', 'with', 'as', 'it', 'its', 'this', 'that', 'these', 'those', 'i',
  'you', 'he', 'she', 'they', 'we', 'me', 'my', 'your', 'our', 'their', 'them', 'us', 'do', 'does',
  'did', 'done', 'have', 'has', 'had', 'will', 'would', 'can', 'could', 'should', 'not', 'no',
  'yes', 'so', 'if', 'then', 'than', 'but', 'about', 'into', 'over', 'under', 'up', 'down', 'out',
  'off', 'again', 'once', 'here', 'there', 'what', 'which', 'who', 'whom',
];

const STOP_WORD_SET: ReadonlySet<string> = new Set(STOP_WORDS);
const SHORTEST_TOKEN = 2;

function isWordCode(code: number): boolean {
  return (code >= 97 && code <= 122) || (code >= 48 && code <= 57);
}

/** Calls `visit` with each of the text's tokens in text order, repeats included. */
export function forEachToken(text: string, visit: (token: string) => void): void {
  const lower = text.toLowerCase();
  // A hand scan of char codes: every search tokenizes every stored chunk again, so this is hot.
  let start = -1;
  for (let index = 0; index <= lower.length; index += 1) {
    if (index < lower.length && isWordCode(lower.charCodeAt(index))) {
      if (start < 0) start = index;
      continue;
    }
    if (start < 0) continue;
    if (index - start >= SHORTEST_TOKEN) {
      const run = lower.slice(start, index);
      if (!STOP_WORD_SET.has(run)) visit(run);
    }
    start = -1;
  }
}

/** The text's tokens in text order, repeats included. */
export function tokenize(text: string): string[] {
  const tokens: string[] = [];
  forEachToken(text, (token) => tokens.push(token));
  return tokens;
}
