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
const WORD_RUN = /[a-z0-9]+/g;

/** The text's tokens in text order, repeats included. */
export function tokenize(text: string): string[] {
  const tokens: string[] = [];
  for (const [run] of text.toLowerCase().matchAll(WORD_RUN)) {
    if (run.length < SHORTEST_TOKEN || STOP_WORD_SET.has(run)) continue;
    tokens.push(run);
  }
  return tokens;
}
