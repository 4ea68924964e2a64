// Reading members out of service replies whose shape is not guaranteed.

/** The named member of an object; undefined for anything else. */
export function memberOf(value: unknown, name: string): unknown {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[name] : undefined;
}

/** A member read as text, trimmed; absent or null gives the empty text. */
export function textField(value: unknown, name: string): string {
  const member = memberOf(value, name);
  return member === undefined || member === null ? '' : String(member).trim();
}

/** The first choice's message content of an OpenAI-style chat reply (Groq, Ollama), trimmed. */
export function completionText(reply: unknown): string {
  const choices = memberOf(reply, 'choices');
  const first = Array.isArray(choices) ? choices[0] : undefined;
  return textField(memberOf(first, 'message'), 'content');
}
