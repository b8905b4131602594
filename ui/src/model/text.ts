// Cuts a text to at most `limit` characters (code points, so no surrogate pair is split).
export function cut_text(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return Array.from(text).slice(0, limit).join("");
}
