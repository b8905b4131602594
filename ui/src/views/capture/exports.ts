// The packet table's export formats, the capture-file transfer as base64, and the texts of the
// file-open status line.
import { csv_cell } from "../../model/csv";
import type { PacketSummary } from "../../native/commands";
import type { ImportReply } from "../../native/replies";

export type { ImportReply };
// The page's base64 lives with the command layer, which sends a file as base64 where it cannot
// send its bytes.
export { bytes_to_base64 } from "../../native/base64";

// The packet time (seconds since 1970) as ISO 8601 UTC with milliseconds.
export function iso_time(time: number): string {
  return new Date(Math.round(time * 1000)).toISOString();
}

// The current UTC time for file names, for example 2026-12-12-14-05-09.
export function file_stamp(now: Date = new Date()): string {
  return now.toISOString().slice(0, 19).replace(/[:T]/g, "-");
}

export function address_with_port(address: string, port: number | null): string {
  if (port === null) return address;
  return address.includes(":") ? `[${address}]:${port}` : `${address}:${port}`;
}

const CSV_HEADER = ["time", "source", "source_port", "destination", "destination_port", "protocol", "bytes"];

export function capture_rows_csv(rows: readonly PacketSummary[]): string {
  const lines = [CSV_HEADER.join(",")];
  for (const row of rows) {
    lines.push(
      [iso_time(row.time), row.src, row.srcPort, row.dst, row.dstPort, row.protocol, row.length]
        .map(csv_cell)
        .join(","),
    );
  }
  return lines.join("\r\n") + "\r\n";
}

export function capture_rows_json(rows: readonly PacketSummary[]): string {
  const records = rows.map((row) => ({
    time: iso_time(row.time),
    source: row.src,
    sourcePort: row.srcPort,
    destination: row.dst,
    destinationPort: row.dstPort,
    protocol: row.protocol,
    bytes: row.length,
  }));
  return JSON.stringify(records, null, 2);
}

export function capture_rows_text(rows: readonly PacketSummary[]): string {
  let text = "";
  for (const row of rows) {
    text +=
      `${iso_time(row.time)}  ${row.protocol.padEnd(5)} ${address_with_port(row.src, row.srcPort)} -> ` +
      `${address_with_port(row.dst, row.dstPort)}  ${row.length} bytes\n`;
  }
  return text;
}

// The tab-separated table of "Copy table"; `country_code` gives the row's remote country code.
export function capture_table_text(
  rows: readonly PacketSummary[],
  country_code: (row: PacketSummary) => string,
): string {
  const lines = [["Time", "Source", "Destination", "Country", "Protocol", "Bytes"].join("\t")];
  for (const row of rows) {
    lines.push(
      [
        iso_time(row.time),
        address_with_port(row.src, row.srcPort),
        address_with_port(row.dst, row.dstPort),
        country_code(row),
        row.protocol,
        String(row.length),
      ].join("\t"),
    );
  }
  return lines.join("\r\n") + "\r\n";
}

export function base64_to_bytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export const FILE_READ_LIMIT = 33_554_432;

export function grouped(value: number): string {
  return value.toLocaleString();
}

// "Opened <name>: <n> packets." with the notes on what was left out.
export function opened_file_text(name: string, reply: ImportReply, file_size: number): string {
  const rows = reply.rows.length;
  let text = `Opened ${name}: ${grouped(rows)} packets.`;
  if (reply.totalRecords > reply.readRecords) {
    text += ` Showing the first ${grouped(reply.readRecords)} of ${grouped(reply.totalRecords)}.`;
  }
  const skipped = reply.readRecords - rows;
  if (skipped > 0) text += ` ${grouped(skipped)} non-IP packets were skipped.`;
  if (file_size > FILE_READ_LIMIT) text += " Only the first 32 MB of the file was read.";
  return text;
}

export type ExportKind = "CSV" | "JSON" | "TXT" | "PCAP";

export function exported_text(count: number, kind: ExportKind): string {
  return `Exported ${grouped(count)} packets as ${kind}. Windows saved the file in your Downloads folder.`;
}

export const COPY_BLOCKED_TEXT = "Copying was blocked by Windows. Select the text and press Ctrl+C instead.";

// Puts the text on the clipboard: the copy command over a hidden text area, else the
// asynchronous clipboard. Reports whether either worked.
export async function copy_text(text: string): Promise<boolean> {
  // The copy event hands the text over as it is: a selected textarea would turn its CRLF line
  // ends into LF.
  const put_text = (event: ClipboardEvent) => {
    if (!event.clipboardData) return;
    event.clipboardData.setData("text/plain", text);
    event.preventDefault();
  };
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.setAttribute("aria-hidden", "true");
  area.style.position = "fixed";
  area.style.opacity = "0";
  area.style.pointerEvents = "none";
  document.body.appendChild(area);
  document.addEventListener("copy", put_text);
  let copied = false;
  try {
    area.select();
    copied = document.execCommand("copy");
  } catch {
    copied = false;
  } finally {
    document.removeEventListener("copy", put_text);
    area.remove();
  }
  if (copied) return true;
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
