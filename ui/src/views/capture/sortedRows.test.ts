import { describe, expect, it } from "vitest";
import type { PacketSummary } from "../../native/commands";
import { sort_rows, type SortLookups, type SortOrder } from "./packetTableModel";
import { BLOCK_ROWS, SortedRows, TurnedRows } from "./sortedRows";

function row(id: number, fields: Partial<PacketSummary> = {}): PacketSummary {
  return {
    id,
    time: id,
    src: "192.168.1.5",
    dst: `8.8.${id % 7}.${id % 13}`,
    srcPort: 5000 + (id % 11),
    dstPort: id % 5 === 0 ? null : 53,
    protocol: "UDP",
    length: (id * 37) % 101,
    head: "",
    ...fields,
  };
}

const labels = new Map([
  ["8.8.1.1", "b"],
  ["8.8.2.2", "A"],
  ["8.8.3.3", "a"],
]);
const lookups: SortLookups = { label: (r) => labels.get(r.dst), country_name: () => undefined };

const ids = (rows: readonly PacketSummary[]) => rows.map((r) => r.id);

// The table's rows kept in an order, read in its direction.
function ordered(
  all: readonly PacketSummary[],
  sort: SortOrder,
  by: SortLookups,
  address_of: ((row: PacketSummary) => string) | null = null,
): { sorted: SortedRows; rows: SortedRows | TurnedRows } {
  const sorted = new SortedRows(all, sort.column, by, address_of);
  return { sorted, rows: sort.direction === "asc" ? sorted : new TurnedRows(sorted) };
}

describe("SortedRows", () => {
  // Batches as a live capture brings them: empty ones, single rows, equal keys, and one larger than
  // a block, so blocks split.
  const batches = [0, 1, 7, 0, 3 * BLOCK_ROWS, 2, 50];
  it.each<SortOrder>([
    { column: "bytes", direction: "desc" },
    { column: "dstIp", direction: "asc" },
    { column: "dstPort", direction: "asc" },
    { column: "name", direction: "asc" },
    { column: "name", direction: "desc" },
    { column: "time", direction: "desc" },
  ])("rows added in batches sort as the whole table sorts ($column $direction)", (sort) => {
    let next = 0;
    const take = (count: number) => Array.from({ length: count }, () => row(next++));
    const all = take(1500);
    const { sorted, rows } = ordered(all, sort, lookups);
    for (const count of batches) {
      all.push(...take(count));
      sorted.grow();
      const expected = ids(sort_rows(all, sort, lookups).rows);
      expect(rows.length).toBe(all.length);
      expect(ids(rows.slice())).toEqual(expected);
    }
    // Windows as the table reads them, across block edges, and as an array's slice reads them.
    const expected = ids(sort_rows(all, sort, lookups).rows);
    for (const [start, end] of [
      [0, 40],
      [BLOCK_ROWS - 3, BLOCK_ROWS + 40],
      [all.length - 10, all.length + 30],
      [all.length + 5, all.length + 9],
      [-5, undefined],
      [12, 12],
    ] as const) {
      expect(ids(rows.slice(start, end))).toEqual(expected.slice(start, end));
    }
  });

  it("an empty table takes its first rows", () => {
    const all: PacketSummary[] = [];
    const sorted = new SortedRows(all, "bytes", lookups);
    expect(sorted.slice(0, 10)).toEqual([]);
    all.push(row(3), row(1));
    sorted.grow();
    expect(ids(sorted.slice())).toEqual(
      ids(sort_rows([row(3), row(1)], { column: "bytes", direction: "asc" }, lookups).rows),
    );
  });

  it("a batch costs work by its own size, not by the size of the table", () => {
    const sort: SortOrder = { column: "bytes", direction: "asc" };
    const sizes = [10_000, 100_000];
    const work = sizes.map((size) => {
      const all = Array.from({ length: size }, (_, i) => row(i));
      const sorted = new SortedRows(all, sort.column, lookups);
      const before = sorted.moved;
      all.push(...Array.from({ length: 50 }, (_, i) => row(size + i)));
      sorted.grow();
      return sorted.moved - before;
    });
    // At most a block's rows shifted per added row, about the same at ten times the rows, and far
    // from a copy of the table.
    expect(work[1]).toBeLessThanOrEqual(50 * 2 * BLOCK_ROWS);
    expect(work[1]).toBeLessThan(2 * work[0]!);
    expect(work[1]).toBeLessThan(sizes[1]! / 4);
  });

  // Labels that come and go while rows arrive, with and without a `rekey` between: the order is
  // the whole table's under the labels of the moment, also where an address's rows span blocks.
  it.each<SortOrder>([
    { column: "name", direction: "asc" },
    { column: "name", direction: "desc" },
  ])("rows follow their address's new label ($direction)", (sort) => {
    const names = new Map(labels);
    const now: SortLookups = { label: (r) => names.get(r.dst), country_name: () => undefined };
    let next = 0;
    const take = (count: number) => Array.from({ length: count }, () => row(next++));
    const all = take(3 * BLOCK_ROWS);
    const { sorted, rows } = ordered(all, sort, now, (r) => r.dst);
    const steps: [string, string | null, boolean][] = [
      ["8.8.4.4", "c", true],
      ["8.8.1.1", null, true],
      ["8.8.2.2", "z", false],
      ["8.8.0.0", "b", true],
      ["8.8.3.3", "", false],
    ];
    for (const [address, label, rekey] of steps) {
      if (label === null) names.delete(address);
      else names.set(address, label);
      if (rekey) sorted.rekey([address, "8.8.9.9"]);
      all.push(...take(40));
      sorted.grow();
      expect(ids(rows.slice())).toEqual(ids(sort_rows(all, sort, now).rows));
    }
  });
});
