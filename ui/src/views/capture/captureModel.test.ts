import { afterEach, describe, expect, it, vi } from "vitest";
import { is_listed, remote_address, update_address_stats, type AddressStatsMap } from "../../model/addressStats";
import { blank_filter, type Filter } from "../../model/filters";
import { packet_passes_filters } from "../../model/filterMatch";
import type { PacketSummary } from "../../native/commands";
import { CaptureModel } from "./captureModel";
import type { IpDetails } from "./lookups";
import type { SortOrder } from "./packetTableModel";

function filter(fields: Partial<Filter>): Filter {
  return { ...blank_filter(`f-${Math.random()}`), name: "test", enabled: true, ...fields };
}

// Rows from small pools, so that addresses get listed and flows repeat.
function rows_of(count: number, seed: number, first_id: number): PacketSummary[] {
  let state = seed;
  const pick = (n: number) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % n;
  };
  const remotes = ["8.8.8.8", "1.1.1.1", "2001:db8::7", "9.9.9.9", "2606:4700::1111", "5.5.5.5"];
  return Array.from({ length: count }, (_, i) => {
    const remote = remotes[pick(remotes.length)]!;
    const local = remote.includes(":") ? "fd00::2" : "192.168.1.5";
    const out = pick(2) === 0;
    const icmp = pick(8) === 0;
    return {
      id: first_id + i,
      time: 100 + (first_id + i) / 10,
      src: out ? local : remote,
      dst: out ? remote : local,
      srcPort: icmp ? null : out ? 50_000 + pick(3) : [53, 443][pick(2)]!,
      dstPort: icmp ? null : out ? [53, 443][pick(2)]! : 50_000 + pick(3),
      protocol: icmp ? "ICMP" : ["TCP", "UDP"][pick(2)]!,
      length: [60, 120, 1500][pick(3)]!,
      head: ["", "cafe01", "00deadbeef"][pick(3)]!,
    };
  });
}

describe("CaptureModel", () => {
  // The statistics count each row as the table judged it; the plain count judges every row
  // with the row matcher under the look-ups of the moment.
  it("counts passing packets and lists Filtered Traffic as judging each row would", () => {
    const codes = new Map<string, string>();
    const pending = () => new Promise<never>(() => {});
    const model = new CaptureModel({ countries: pending, details: pending });
    model.countries.countries.clear();
    const filters = [
      filter({ mode: "hide", hex: "ca fe" }),
      filter({ countries: "US" }),
      filter({ port: "53", maxBytes: "200" }),
      filter({ mode: "hide", address: "2001:db8::/32", minBytes: "1000" }),
    ];
    model.set_filters(filters);
    const lookups = {
      country: (address: string) => codes.get(address),
      isp: () => undefined,
    };
    const plain: AddressStatsMap = new Map();
    const judge = (row: PacketSummary) => packet_passes_filters(filters, row, lookups);

    const opened = rows_of(300, 1, 1);
    model.open_file(opened);
    update_address_stats(plain, opened, remote_address, judge);
    for (let round = 0; round < 4; round += 1) {
      // Countries arrive between batches, as their replies do.
      const address = ["8.8.8.8", "2606:4700::1111", "5.5.5.5", "1.1.1.1"][round]!;
      codes.set(address, "US");
      model.countries.countries.set(address, { code: "US", name: "United States" });
      model.traffic.note_lookups([address]);
      const batch = rows_of(100, round + 10, 1000 * (round + 1));
      model.receive(batch);
      update_address_stats(plain, batch, remote_address, judge);
    }
    const counted = (stats: AddressStatsMap) => [...stats.values()].map((entry) => [entry.address, entry.passed]);
    expect(counted(model.stats)).toEqual(counted(plain));
    const listed = (row: PacketSummary) => {
      const entry = plain.get(remote_address(row));
      return entry !== undefined && is_listed(entry);
    };
    const expected = model.traffic.rows.filter((row) => listed(row) && judge(row)).map((row) => row.id);
    expect(model.filtered_traffic().map((row) => row.id)).toEqual(expected);
    expect(expected.length).toBeGreaterThan(20);
    // Each listed address is left out of the Filtered IPs exactly when their listing leaves it out.
    const kept = new Set(model.filtered_ips().map((entry) => entry.address));
    const out = model.unfiltered_ips().map((entry) => model.filtered_out(entry.address));
    expect(out).toEqual(model.unfiltered_ips().map((entry) => !kept.has(entry.address)));
    expect(out).toContain(true);
    expect(out).toContain(false);
    model.dispose();
  });

  // Counts the look-ups of a map or set made through `has` or `get` from now on.
  function count_reads(target: { has(key: string): boolean } & Partial<{ get(key: string): unknown }>): () => number {
    let reads = 0;
    const has = target.has.bind(target);
    target.has = (key: string) => {
      reads += 1;
      return has(key);
    };
    if (target.get) {
      const get = target.get.bind(target);
      target.get = (key: string) => {
        reads += 1;
        return get(key);
      };
    }
    return () => reads;
  }

  describe("detail look-ups", () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    // Three packets to each address, so that each is listed.
    const rows_to = (addresses: readonly string[], first_id: number): PacketSummary[] =>
      addresses.flatMap((address, i) =>
        [0, 1, 2].map((n) => ({
          id: first_id + i * 3 + n,
          time: 100 + i,
          src: "192.168.1.5",
          dst: address,
          srcPort: 50_000,
          dstPort: 443,
          protocol: "TCP",
          length: 60,
          head: "",
        })),
      );

    it("cost a redraw the same however many addresses are listed, and still reach a new one", async () => {
      vi.useFakeTimers();
      const asked: string[][] = [];
      const model = new CaptureModel({
        countries: () => new Promise<never>(() => {}),
        details: (ips) => {
          asked.push(ips);
          return Promise.resolve(
            ips.map((address): IpDetails => ({ address, city: "", region: "", isp: "Net", vpn: false })),
          );
        },
      });
      const addresses = Array.from({ length: 3000 }, (_, i) => `44.${(i >> 8) & 255}.${i & 255}.9`);
      for (let at = 0; at < addresses.length; at += 500) model.receive(rows_to(addresses.slice(at, at + 500), at * 3));
      for (let round = 0; round < 40; round += 1) {
        model.look_up_details();
        await vi.advanceTimersByTimeAsync(400);
      }
      expect(model.details.details.size).toBe(addresses.length);
      // The busiest first: the first call took the first hundred listed.
      expect(asked[0]).toEqual(
        model
          .unfiltered_ips()
          .slice(0, 100)
          .map((entry) => entry.address),
      );

      const reads = [count_reads(model.details.details), count_reads(model.details.asked), count_reads(model.stats)];
      const total = () => reads.reduce((sum, read) => sum + read(), 0);
      for (let redraw = 0; redraw < 10; redraw += 1) model.look_up_details();
      expect(total()).toBe(0);

      const before = total();
      model.receive(rows_to(["203.0.113.7"], 100_000));
      model.look_up_details();
      // The new rows' address, not the thousands listed before it.
      expect(total() - before).toBeLessThan(20);
      await vi.advanceTimersByTimeAsync(400);
      expect(asked.at(-1)).toEqual(["203.0.113.7"]);
      model.dispose();
    });
  });

  describe("a table sorted by a look-up", () => {
    // 1,200 addresses, five rows each, in the order a capture brings them.
    const addresses = Array.from({ length: 1200 }, (_, i) => `44.1.${i >> 8}.${i & 255}`);
    const table = (first_id: number) =>
      Array.from({ length: 6000 }, (_, i): PacketSummary => ({
        id: first_id + i,
        time: 100 + i,
        src: "192.168.1.5",
        dst: addresses[(i * 7) % addresses.length]!,
        srcPort: 50_000,
        dstPort: 443,
        protocol: "UDP",
        length: 60,
        head: "",
      }));

    it.each([
      {
        column: "country" as const,
        arrive: (_model: CaptureModel, found: Record<string, { code: string; name: string }>) => found,
      },
      {
        column: "name" as const,
        arrive: (model: CaptureModel, found: Record<string, { code: string; name: string }>) => {
          const labels = new Map(model.labels);
          for (const [address, { name }] of Object.entries(found)) labels.set(address, name);
          model.set_labels(labels);
          return {};
        },
      },
    ])("moves only the rows of addresses whose $column arrives", async ({ column, arrive }) => {
      // The answers to the country calls, one per group of addresses asked.
      const answers: ((found: Record<string, { code: string; name: string }>) => void)[] = [];
      const model = new CaptureModel({
        countries: () =>
          new Promise((resolve) => {
            answers.push(resolve);
          }),
        details: () => new Promise<never>(() => {}),
      });
      // Key reads of the look-up the order uses, from the first sort on.
      let reads = 0;
      const read = column === "country" ? model.country_name : model.label;
      const counted = (row: PacketSummary) => {
        reads += 1;
        return read(row);
      };
      if (column === "country") model.country_name = counted;
      else model.label = counted;

      model.receive(table(1));
      const sort = { column, direction: "asc" } as const;
      expect(model.sorted(model.traffic.rows, sort).length).toBe(6000);

      for (const round of [0, 1, 2]) {
        const found = Object.fromEntries(
          addresses.slice(round * 3, round * 3 + 3).map((address, i) => [address, { code: "NL", name: `Land ${i}` }]),
        );
        const reply = arrive(model, found);
        if (column === "country") {
          answers[round]!(reply);
          await Promise.resolve();
          await Promise.resolve();
        }
        reads = 0;
        const rows = model.sorted(model.traffic.rows, sort);
        // Three addresses' fifteen rows, a read for each and one per address, not the table's 6,000.
        expect(reads).toBeLessThanOrEqual(20);
        expect(read(rows.slice(0, 1)[0]!)).toBe("Land 0");
        const expected = [...model.traffic.rows].sort((a, b) => {
          const key = (row: PacketSummary) => (read(row) ?? "").toLowerCase();
          const [ka, kb] = [key(a), key(b)];
          if ((ka === "") !== (kb === "")) return ka === "" ? 1 : -1;
          return ka === kb ? a.id - b.id : ka < kb ? -1 : 1;
        });
        expect(rows.slice().map((row) => row.id)).toEqual(expected.map((row) => row.id));
      }
      model.dispose();
    });
  });
});

describe("CaptureModel's sorted tables", () => {
  const pending = () => new Promise<never>(() => {});
  const bytes: SortOrder = { column: "bytes", direction: "asc" };

  const by_bytes = (rows: readonly PacketSummary[], sign: number) =>
    [...rows].sort((a, b) => sign * (a.length - b.length) || a.id - b.id).map((row) => row.id);

  // Going back to a tab finds its rows in order; Filtered Traffic's order is read from the whole
  // table's, and the other direction from the same kept order; only a new column or a new table
  // sorts anew.
  it("keeps each tab's order, and sorts neither Filtered Traffic nor the other direction again", () => {
    const model = new CaptureModel({ countries: pending, details: pending });
    model.set_filters([filter({ mode: "hide", port: "53" })]);
    model.receive(rows_of(5000, 3, 1));
    const all = model.traffic.rows;
    const filtered = model.filtered_traffic();
    expect(filtered.length).toBeGreaterThan(0);
    expect(filtered.length).toBeLessThan(all.length);
    const all_sorted = model.sorted(all, bytes);
    const filtered_sorted = model.sorted(filtered, bytes);
    expect(model.sorts_made).toBe(1);
    expect(filtered_sorted.slice().map((row) => row.id)).toEqual(by_bytes(filtered, 1));
    for (let i = 0; i < 3; i += 1) {
      expect(model.sorted(all, bytes)).toBe(all_sorted);
      expect(model.sorted(filtered, bytes)).toBe(filtered_sorted);
    }
    // A batch of rows is placed among the sorted ones of both tabs.
    model.receive(rows_of(200, 5, 5001));
    expect(model.sorted(model.traffic.rows, bytes)).toBe(all_sorted);
    expect(all_sorted.length).toBe(5200);
    const grown = model.filtered_traffic();
    expect(
      model
        .sorted(grown, bytes)
        .slice()
        .map((row) => row.id),
    ).toEqual(by_bytes(grown, 1));
    // The other direction reads the kept order; the other tab's order stays kept.
    const descending = model.sorted(model.traffic.rows, { column: "bytes", direction: "desc" });
    expect(descending.slice().map((row) => row.id)).toEqual(by_bytes(model.traffic.rows, -1));
    const grown_sorted = model.sorted(grown, bytes);
    expect(model.sorted(model.traffic.rows, { column: "bytes", direction: "desc" })).toBe(descending);
    expect(model.sorted(grown, bytes)).toBe(grown_sorted);
    const filtered_descending = model.sorted(grown, { column: "bytes", direction: "desc" });
    expect(filtered_descending.slice().map((row) => row.id)).toEqual(by_bytes(grown, -1));
    expect(model.sorts_made).toBe(1);
    // Another column sorts once, then Filtered Traffic in it is read from the whole table's.
    model.sorted(model.traffic.rows, { column: "time", direction: "desc" });
    model.sorted(grown, { column: "time", direction: "asc" });
    expect(model.sorts_made).toBe(2);
    // Filtered Traffic sorted first, with no order of the whole table kept, sorts.
    model.sorted(grown, { column: "srcPort", direction: "asc" });
    expect(model.sorts_made).toBe(3);
  });

  it("sorts anew a kept table that grew by more than a quarter", () => {
    const model = new CaptureModel({ countries: pending, details: pending });
    model.receive(rows_of(40_000, 3, 1));
    const before = model.sorted(model.traffic.rows, bytes);
    model.receive(rows_of(30_000, 4, 40_001));
    const after = model.sorted(model.traffic.rows, bytes);
    expect(after).not.toBe(before);
    expect(model.sorts_made).toBe(2);
    const lengths = after.slice().map((row) => row.length);
    expect(lengths).toEqual([...lengths].sort((a, b) => a - b));
  });
});
