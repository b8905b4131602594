// One field of the page's CSV exports. A text that a spreadsheet would read as a formula gets an
// apostrophe in front.
export function csv_cell(value: unknown): string {
  let text = value === null || value === undefined ? "" : String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
  if (/[",\n]/.test(text)) text = `"${text.replaceAll('"', '""')}"`;
  return text;
}
