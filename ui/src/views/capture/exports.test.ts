import { describe, expect, it } from "vitest";
import type { PacketSummary } from "../../native/commands";
import {
  address_with_port,
  base64_to_bytes,
  bytes_to_base64,
  capture_rows_csv,
  capture_rows_json,
  capture_rows_text,
  capture_table_text,
  exported_text,
  file_stamp,
  iso_time,
  opened_file_text,
} from "./exports";

const T = Date.UTC(2026, 11, 12, 14, 5, 9, 123) / 1000;

const tcp4: PacketSummary = {
  id: 1,
  time: T,
  src: "192.168.1.5",
  dst: "142.250.1.1",
  srcPort: 51000,
  dstPort: 443,
  protocol: "TCP",
  length: 60,
  head: "",
};
const icmp: PacketSummary = { ...tcp4, id: 2, srcPort: null, dstPort: null, protocol: "ICMP", length: 84 };
const tcp6: PacketSummary = {
  ...tcp4,
  id: 3,
  src: "fd00::5",
  dst: "2001:db8::1",
  srcPort: 40000,
  dstPort: 443,
  protocol: "TCP",
  length: 80,
};
const formula: PacketSummary = { ...tcp4, id: 4, src: "=1+1", protocol: "UDP" };

describe("the export formats", () => {
  it("writes times as ISO 8601 UTC with milliseconds, and stamps file names", () => {
    expect(iso_time(T)).toBe("2026-12-12T14:05:09.123Z");
    expect(file_stamp(new Date(T * 1000))).toBe("2026-12-12-14-05-09");
  });

  it.each([
    ["8.8.8.8", 53, "8.8.8.8:53"],
    ["8.8.8.8", null, "8.8.8.8"],
    ["2001:db8::1", 443, "[2001:db8::1]:443"],
    ["2001:db8::1", null, "2001:db8::1"],
  ])("address_with_port(%s, %s) = %s", (address, port, text) => {
    expect(address_with_port(address, port)).toBe(text);
  });

  it("CSV: a header, CRLF after every line, an empty field for a missing port, csv_cell on every field", () => {
    expect(capture_rows_csv([tcp4, icmp, formula])).toBe(
      "time,source,source_port,destination,destination_port,protocol,bytes\r\n" +
        "2026-12-12T14:05:09.123Z,192.168.1.5,51000,142.250.1.1,443,TCP,60\r\n" +
        "2026-12-12T14:05:09.123Z,192.168.1.5,,142.250.1.1,,ICMP,84\r\n" +
        "2026-12-12T14:05:09.123Z,'=1+1,51000,142.250.1.1,443,UDP,60\r\n",
    );
    expect(capture_rows_csv([])).toBe("time,source,source_port,destination,destination_port,protocol,bytes\r\n");
  });

  it("JSON: an array indented by two spaces with null ports", () => {
    const text = capture_rows_json([icmp]);
    expect(text).toBe(
      [
        "[",
        "  {",
        '    "time": "2026-12-12T14:05:09.123Z",',
        '    "source": "192.168.1.5",',
        '    "sourcePort": null,',
        '    "destination": "142.250.1.1",',
        '    "destinationPort": null,',
        '    "protocol": "ICMP",',
        '    "bytes": 84',
        "  }",
        "]",
      ].join("\n"),
    );
  });

  it("TXT: one line per row, the protocol padded to five, IPv6 in brackets with its port", () => {
    expect(capture_rows_text([tcp4, icmp, tcp6])).toBe(
      "2026-12-12T14:05:09.123Z  TCP   192.168.1.5:51000 -> 142.250.1.1:443  60 bytes\n" +
        "2026-12-12T14:05:09.123Z  ICMP  192.168.1.5 -> 142.250.1.1  84 bytes\n" +
        "2026-12-12T14:05:09.123Z  TCP   [fd00::5]:40000 -> [2001:db8::1]:443  80 bytes\n",
    );
  });

  it("the copied table: tab-separated with the country code, CRLF line ends", () => {
    const text = capture_table_text([tcp4, icmp], (row) => (row.id === 1 ? "US" : ""));
    expect(text).toBe(
      "Time\tSource\tDestination\tCountry\tProtocol\tBytes\r\n" +
        "2026-12-12T14:05:09.123Z\t192.168.1.5:51000\t142.250.1.1:443\tUS\tTCP\t60\r\n" +
        "2026-12-12T14:05:09.123Z\t192.168.1.5\t142.250.1.1\t\tICMP\t84\r\n",
    );
  });

  it("base64 in both directions, also over more than one piece", () => {
    const bytes = new Uint8Array(70_000).map((_, i) => (i * 7) & 255);
    const text = bytes_to_base64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString("base64"));
    expect(base64_to_bytes(text)).toEqual(bytes);
    expect(bytes_to_base64(new Uint8Array([1, 2]))).toBe("AQI=");
  });

  it("an engine's built-in base64 (the window's) is asked on the bytes themselves", () => {
    // Node.js has no Uint8Array toBase64; this one reads its bytes through `this`, as the
    // engine's does, so a call that loses them fails here as it would in the window.
    const bytes = Object.assign(new Uint8Array([0, 250, 7, 1]), {
      toBase64(this: Uint8Array) {
        return Buffer.from(this).toString("base64");
      },
    });
    expect(bytes_to_base64(bytes)).toBe("APoHAQ==");
  });
});

describe("the status texts", () => {
  it("an opened file with skipped records, more records than read and a cut file", () => {
    const rows = Array.from({ length: 4900 }, (_, i) => ({ ...tcp4, id: i }));
    expect(opened_file_text("big.pcap", { rows, totalRecords: 6000, readRecords: 5000 }, 1000)).toBe(
      `Opened big.pcap: ${(4900).toLocaleString()} packets. Showing the first ${(5000).toLocaleString()} of ${(6000).toLocaleString()}. 100 non-IP packets were skipped.`,
    );
    expect(opened_file_text("huge.pcap", { rows: [tcp4], totalRecords: 1, readRecords: 1 }, 40_000_000)).toBe(
      "Opened huge.pcap: 1 packets. Only the first 32 MB of the file was read.",
    );
  });

  it("an export", () => {
    expect(exported_text(3, "PCAP")).toBe(
      "Exported 3 packets as PCAP. Windows saved the file in your Downloads folder.",
    );
  });
});
