import { describe, expect, it } from "vitest";
import type { PacketSummary } from "../native/commands";
import { count_seen_rows, merge_device_list, SEEN_DEVICE_LIMIT, type SeenMap } from "./seenDevices";

function row(src: string, dst: string, length = 100, time = 1000.5): PacketSummary {
  return { id: 1, time, src, dst, srcPort: null, dstPort: null, protocol: "UDP", length, head: "" };
}

const empty: SeenMap = new Map();

describe("record_seen_devices counting", () => {
  it("counts local source and destination, skipping public addresses, 127.0.0.1 and ::1", () => {
    const seen = count_seen_rows(empty, [
      row("192.168.1.2", "8.8.8.8", 60, 10),
      row("127.0.0.1", "192.168.1.3", 40, 11),
      row("::1", "::1", 40, 12),
      row("192.168.1.2", "192.168.1.3", 100, 13),
      row("127.0.0.2", "fe80::1", 20, 14),
    ]);
    expect([...seen.values()]).toEqual([
      { ip: "192.168.1.2", packets: 2, bytes: 160, last: 13 },
      { ip: "192.168.1.3", packets: 2, bytes: 140, last: 13 },
      { ip: "127.0.0.2", packets: 1, bytes: 20, last: 14 },
      { ip: "fe80::1", packets: 1, bytes: 20, last: 14 },
    ]);
  });

  it("stops adding addresses at 500 while known ones keep counting", () => {
    const rows = Array.from({ length: 700 }, (_, i) => row(`10.0.${i >> 8}.${i & 255}`, "1.1.1.1"));
    const full = count_seen_rows(empty, rows);
    expect(full.size).toBe(SEEN_DEVICE_LIMIT);
    const more = count_seen_rows(full, [row("10.9.9.9", "10.0.0.0", 50, 2000)]);
    expect(more.size).toBe(SEEN_DEVICE_LIMIT);
    expect(more.has("10.9.9.9")).toBe(false);
    expect(more.get("10.0.0.0")).toEqual({ ip: "10.0.0.0", packets: 2, bytes: 150, last: 2000 });
  });

  it("replaces the map only when something counted, and never changes the one it was given", () => {
    const first = count_seen_rows(empty, [row("10.0.0.1", "8.8.8.8")]);
    expect(count_seen_rows(first, [row("8.8.8.8", "1.1.1.1")])).toBe(first);
    const second = count_seen_rows(first, [row("10.0.0.1", "8.8.8.8")]);
    expect(second).not.toBe(first);
    expect(first.get("10.0.0.1")?.packets).toBe(1);
    expect(second.get("10.0.0.1")?.packets).toBe(2);
  });
});

describe("merge_device_list", () => {
  const seen = count_seen_rows(empty, [row("192.168.1.2", "8.8.8.8", 60, 10)]);

  it("adds MAC and ports to seen devices and lists scan-only hosts with zero counts", () => {
    const list = merge_device_list(seen, [
      {
        ip: "192.168.1.2",
        mac: "aa:bb:cc:dd:ee:ff",
        ports: [
          { port: 80, service: "http" },
          { port: 443, service: "https" },
        ],
      },
      { ip: "192.168.1.9", mac: null, ports: [] },
    ]);
    expect(list).toEqual([
      { ip: "192.168.1.2", packets: 1, bytes: 60, last: 10, mac: "aa:bb:cc:dd:ee:ff", ports: "80 (http), 443 (https)" },
      { ip: "192.168.1.9", packets: 0, bytes: 0, last: 0, mac: null, ports: "" },
    ]);
  });

  it("drops scan-only hosts that a later scan did not find, keeping seen devices without MAC", () => {
    expect(merge_device_list(seen, [])).toEqual([{ ip: "192.168.1.2", packets: 1, bytes: 60, last: 10 }]);
  });
});
