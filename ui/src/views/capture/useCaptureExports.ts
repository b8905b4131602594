// The packet table's exports: files of the rows shown (CSV, JSON, text, PCAP) and the table copied.
import { useMemo } from "react";
import { download_file } from "../../components";
import { remote_address } from "../../model/addressStats";
import { error_text } from "../../model/errorText";
import type { PacketSummary } from "../../native/commands";
import type { CaptureModel } from "./captureModel";
import { capture_commands } from "./capturePolling";
import {
  base64_to_bytes,
  capture_rows_csv,
  capture_rows_json,
  capture_rows_text,
  capture_table_text,
  copy_text,
  COPY_BLOCKED_TEXT,
  exported_text,
  file_stamp,
  grouped,
  type ExportKind,
} from "./exports";
import type { TableRows } from "./packetTableModel";
import type { CaptureMessages } from "./useCaptureRun";

// The same object while the rows shown and whether they are the matching ones stay the same.
export function useCaptureExports(
  model: CaptureModel,
  table_rows: TableRows,
  matching: boolean,
  messages: CaptureMessages,
) {
  return useMemo(() => capture_exports(model, table_rows, matching, messages), [model, table_rows, matching, messages]);
}

function capture_exports(
  model: CaptureModel,
  table_rows: TableRows,
  matching: boolean,
  { set_alert, set_status }: CaptureMessages,
) {
  // The rows shown, as one array, made when an export asks for them.
  const shown = () => table_rows.slice();
  function downloaded(kind: ExportKind): void {
    set_status(exported_text(table_rows.length, kind));
  }

  const country_code = (row: PacketSummary) => model.countries.countries.get(remote_address(row))?.code ?? "";

  return {
    matching,
    export_csv() {
      download_file(`capture-${file_stamp()}.csv`, capture_rows_csv(shown()), "text/csv");
      downloaded("CSV");
    },
    export_json() {
      download_file(`capture-${file_stamp()}.json`, capture_rows_json(shown()), "application/json");
      downloaded("JSON");
    },
    export_text() {
      download_file(`capture-${file_stamp()}.txt`, capture_rows_text(shown()), "text/plain");
      downloaded("TXT");
    },
    async export_pcap() {
      set_alert(null);
      try {
        const data = await capture_commands.export_file(shown().map((row) => row.id));
        download_file(`capture-${file_stamp()}.pcap`, base64_to_bytes(data), "application/vnd.tcpdump.pcap");
        downloaded("PCAP");
      } catch (failure) {
        set_alert(error_text(failure));
      }
    },
    async copy_table() {
      const copied = await copy_text(capture_table_text(shown(), country_code));
      set_status(copied ? `Copied ${grouped(table_rows.length)} rows.` : COPY_BLOCKED_TEXT);
    },
  };
}
