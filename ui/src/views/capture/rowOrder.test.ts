import { describe, expect, it } from "vitest";
import type { PacketSummary } from "../../native/commands";
import { CAPTURE_COLUMNS, sort_rows, type SortLookups, type SortOrder } from "./packetTableModel";
import { sorted_order } from "./rowOrder";
import { SortedRows, TurnedRows } from "./sortedRows";

// A table with what the orders must get right: equal keys, empty labels and countries, ports
// missing, IPv4 and IPv6 addresses, times that fall back and share values, sizes far apart.
function table(count: number, seed: number): PacketSummary[] {
  let state = seed;
  const pick = (n: number) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % n;
  };
  const addresses = ["8.8.8.8", "10.0.0.2", "9.9.9.10", "2001:db8::7", "fe80::1", "192.168.1.5", "1.1.1.1"];
  return Array.from({ length: count }, (_, i) => ({
    id: 3 * i + 1,
    time: [1765000000.25 + i / 7, 1765000000.5, 100 - i / 3, 1e12 + pick(5)][pick(4)]!,
    src: addresses[pick(addresses.length)]!,
    dst: addresses[pick(addresses.length)]!,
    srcPort: pick(5) === 0 ? null : [0, 53, 443, 65535, 50000 + pick(20)][pick(5)]!,
    dstPort: pick(3) === 0 ? null : pick(65536),
    protocol: ["TCP", "UDP", "ICMP", "ICMPv6", "ARP"][pick(5)]!,
    length: [0, 60, 1500, 262144, pick(100_000)][pick(5)]!,
    head: "",
  }));
}

const labels = new Map([
  ["8.8.8.8", "Zeta"],
  ["9.9.9.10", "alpha"],
  ["2001:db8::7", "Alpha"],
  ["1.1.1.1", ""],
]);
const countries = new Map([
  ["8.8.8.8", "United States"],
  ["9.9.9.10", "Switzerland"],
  ["2001:db8::7", "United States"],
]);
const lookups: SortLookups = {
  label: (row) => labels.get(row.dst),
  country_name: (row) => countries.get(row.src),
};
const ids = (rows: readonly PacketSummary[]) => rows.map((row) => row.id);

const every_order: SortOrder[] = CAPTURE_COLUMNS.flatMap((column) => [
  { column: column.id, direction: "asc" as const },
  { column: column.id, direction: "desc" as const },
]);

const ascending: SortOrder[] = every_order.filter((sort) => sort.direction === "asc");
const in_order = (rows: readonly PacketSummary[], order: Int32Array) => Array.from(order, (at) => rows[at]!.id);

describe("sorted_order", () => {
  it.each(ascending)("gives the comparison sort's ascending order, and each row's text key ($column)", (sort) => {
    const rows = table(3000, 7);
    const expected = sort_rows(rows, sort, lookups);
    const { order, keys } = sorted_order(rows, sort.column, lookups);
    expect(in_order(rows, order)).toEqual(ids(expected.rows));
    if (typeof expected.keys[0] === "string") expect(Array.from(order, (at) => keys![at])).toEqual(expected.keys);
    else expect(keys).toBeNull();
  });

  it("keeps the comparison sort's order when the ids do not ascend with the rows", () => {
    const rows = table(500, 11).reverse();
    for (const sort of ascending)
      expect(in_order(rows, sorted_order(rows, sort.column, lookups).order)).toEqual(
        ids(sort_rows(rows, sort, lookups).rows),
      );
  });

  it("sorts an empty table and a table of one row", () => {
    expect(sorted_order([], "bytes", lookups).order).toEqual(new Int32Array(0));
    expect(sorted_order([], "name", lookups)).toEqual({ order: new Int32Array(0), keys: [] });
    const [one] = table(1, 3);
    expect(Array.from(sorted_order([one!], "name", lookups).order)).toEqual([0]);
  });
});

describe("TurnedRows", () => {
  // Runs of equal keys keep ascending ids, and empty labels and countries stay last, so reading
  // backwards alone would be wrong; windows start and end inside runs and among the empty texts.
  it.each(ascending)("reads the descending order from the ascending one ($column)", (sort) => {
    const rows = table(3000, 9);
    const expected = ids(sort_rows(rows, { column: sort.column, direction: "desc" }, lookups).rows);
    const turned = new TurnedRows(new SortedRows(rows, sort.column, lookups));
    expect(turned.length).toBe(rows.length);
    expect(ids(turned.slice())).toEqual(expected);
    for (const [start, end] of [
      [0, 40],
      [1, 2],
      [1234, 1290],
      [2900, 3000],
      [2990, 3040],
      [-7, undefined],
      [50, 50],
    ] as const) {
      expect(ids(turned.slice(start, end))).toEqual(expected.slice(start, end));
    }
  });
});
