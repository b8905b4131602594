// One field of the page's CSV exports. A text that a spreadsheet would read as a formula gets an
// apostrophe in front; a text holding a quote, a comma or a line break is quoted.
export function csv_cell(value: unknown): string {
  let text = value === null || value === undefined ? "" : String(value);
  const first = text.charAt(0);
  if (first === "=" || first === "+" || first === "-" || first === "@" || first === "\t" || first === "\r") {
    text = `'${text}`;
  }
  if (/[",\n\r]/.test(text)) text = `"${text.replaceAll('"', '""')}"`;
  return text;
}
