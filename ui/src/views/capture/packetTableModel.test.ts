import { describe, expect, it } from "vitest";
import type { PacketSummary } from "../../native/commands";
import {
  address_sort_key,
  CAPTURE_COLUMNS,
  column_widths,
  COLUMNS_KEY,
  load_visible_columns,
  next_sort,
  sort_rows,
  sort_title,
  toggled_columns,
  visible_range,
} from "./packetTableModel";

function row(id: number, fields: Partial<PacketSummary> = {}): PacketSummary {
  return {
    id,
    time: id,
    src: "192.168.1.5",
    dst: "8.8.8.8",
    srcPort: 5000,
    dstPort: 53,
    protocol: "UDP",
    length: 60,
    head: "",
    ...fields,
  };
}

const no_lookups = { label: () => undefined, country_name: () => undefined };

describe("columns", () => {
  it.each([
    [null, CAPTURE_COLUMNS.map((c) => c.id)],
    ["not json", CAPTURE_COLUMNS.map((c) => c.id)],
    ['"time"', CAPTURE_COLUMNS.map((c) => c.id)],
    ["[]", CAPTURE_COLUMNS.map((c) => c.id)],
    ['["unknown"]', CAPTURE_COLUMNS.map((c) => c.id)],
    ['["time","srcIp","unknown"]', ["srcIp", "time"]],
  ])("stored %j shows %j", (stored, ids) => {
    expect(load_visible_columns({ getItem: (key) => (key === COLUMNS_KEY ? stored : null) })).toEqual(ids);
  });

  it("keeps the last visible column and the canonical order", () => {
    expect(toggled_columns(["time"], "time")).toBeNull();
    expect(toggled_columns(["time"], "name")).toEqual(["name", "time"]);
    expect(toggled_columns(["name", "time"], "name")).toEqual(["time"]);
  });

  it("fits the shown columns by their kind and weight", () => {
    const shown = CAPTURE_COLUMNS.filter((column) => ["name", "srcIp", "dstPort", "time"].includes(column.id));
    const room = { need: () => 60, heading: () => 30, least: () => 40 };
    const widths = column_widths(shown, { ...room, need: (column) => (column.id === "srcIp" ? 260 : 60) }, 600);
    // The port and the time take what their values need; the address, short of room by weight,
    // keeps what its value needs, and the label has the rest.
    expect(widths).toEqual({ name: 220, srcIp: 260, dstPort: 60, time: 60 });
  });
});

describe("sorting", () => {
  it.each([
    ["9.9.9.9", "0009.009.009.009"],
    ["10.0.0.1", "0010.000.000.001"],
    ["2001:DB8::1", "12001:db8::1"],
    ["1.2.3.4567", "11.2.3.4567"],
  ])("address_sort_key(%s) = %s", (address, key) => {
    expect(address_sort_key(address)).toBe(key);
  });

  it("cycles a column through ascending, descending and none, with its titles", () => {
    const column = CAPTURE_COLUMNS[1];
    let sort = next_sort(null, "srcIp");
    expect(sort).toEqual({ column: "srcIp", direction: "asc" });
    expect(sort_title(sort, column)).toBe("Sorted A to Z. Click for Z to A.");
    sort = next_sort(sort, "srcIp");
    expect(sort_title(sort, column)).toBe("Sorted Z to A. Click to clear.");
    sort = next_sort(sort, "srcIp");
    expect(sort).toBeNull();
    expect(sort_title(sort, column)).toBe("Sort by source ip");
  });

  it("puts 9.9.9.9 before 10.0.0.1 and IPv6 after every IPv4 address", () => {
    const rows = [row(1, { src: "2001:db8::1" }), row(2, { src: "10.0.0.1" }), row(3, { src: "9.9.9.9" })];
    expect(sort_rows(rows, { column: "srcIp", direction: "asc" }, no_lookups).rows.map((item) => item.id)).toEqual([
      3, 2, 1,
    ]);
  });

  it("puts rows without a label last in both directions, ties by id", () => {
    const labels: Record<number, string> = { 2: "b", 3: "A", 4: "a" };
    const lookups = { label: (r: PacketSummary) => labels[r.id], country_name: () => undefined };
    const rows = [row(1), row(2), row(3), row(4), row(5)];
    expect(sort_rows(rows, { column: "name", direction: "asc" }, lookups).rows.map((item) => item.id)).toEqual([
      3, 4, 2, 1, 5,
    ]);
    expect(sort_rows(rows, { column: "name", direction: "desc" }, lookups).rows.map((item) => item.id)).toEqual([
      2, 3, 4, 1, 5,
    ]);
  });

  it("sorts missing ports as -1", () => {
    const rows = [row(1, { dstPort: 80 }), row(2, { dstPort: null }), row(3, { dstPort: 22 })];
    expect(sort_rows(rows, { column: "dstPort", direction: "asc" }, no_lookups).rows.map((item) => item.id)).toEqual([
      2, 3, 1,
    ]);
  });
});

describe("visible_range", () => {
  it.each([
    [0, 600, 1000, 0, 40],
    [3000, 600, 1000, 90, 130],
    [3000, 600, 100, 90, 100],
    [0, 600, 5, 0, 5],
    [29_985, 601, 1_000_000, 989, 1030],
  ])("scroll %d, height %d, %d rows: %d to %d", (top, height, count, start, end) => {
    expect(visible_range(top, height, count)).toEqual({ start, end });
  });
});
