// The entries of the filter boxes as the user types them: comma-separated entries, port lists and
// ranges, payload patterns in hex, and the size bounds.

// The entries of a box: split at ",", trimmed, empty ones dropped.
export function split_box_entries(text: string): string[] {
  const entries: string[] = [];
  for (const piece of text.split(",")) {
    const entry = piece.trim();
    if (entry !== "") entries.push(entry);
  }
  return entries;
}

function port_number(text: string): number | null {
  if (text.length < 1 || text.length > 5) return null;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code < 48 || code > 57) return null;
  }
  const number = Number(text);
  return number >= 1 && number <= 65535 ? number : null;
}

// The ports and ranges of a port box as (low, high) pairs; null when any token is bad or there
// is none.
export function parse_port_ranges(text: string): [number, number][] | null {
  const ranges: [number, number][] = [];
  const tokens = text.split(/[\s,;]+/).filter((token) => token !== "");
  if (tokens.length === 0 || tokens.some((token) => token.length > 11)) return null;
  for (const token of tokens) {
    const dash = token.indexOf("-");
    const low = port_number(dash < 0 ? token : token.slice(0, dash));
    const high = dash < 0 ? low : port_number(token.slice(dash + 1));
    if (low === null || high === null || low > high) return null;
    ranges.push([low, high]);
  }
  return ranges;
}

// A hex entry without white space, ":", "," and "-", in lower case.
export function compact_hex(entry: string): string {
  let compact = "";
  for (const char of entry) {
    const code = char.charCodeAt(0);
    if (code === 58 || code === 44 || code === 45 || /\s/.test(char)) continue;
    compact += char;
  }
  return compact.toLowerCase();
}

// A size box as a whole number of bytes; null when empty or not a number.
export function size_bound(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  for (let i = 0; i < trimmed.length; i += 1) {
    const code = trimmed.charCodeAt(i);
    if (code < 48 || code > 57) return null;
  }
  return Number(trimmed);
}
