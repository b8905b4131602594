import { describe, expect, it } from "vitest";
import { is_local_address } from "../../model/address";
import { remote_address, update_address_stats, type AddressStatsMap } from "../../model/addressStats";
import { blank_filter, type Filter } from "../../model/filters";
import { packet_passes_filters, type FilterLookups } from "../../model/filterMatch";
import type { PacketSummary } from "../../native/commands";
import { flow_judge_of } from "./captureModel";
import { CaptureTraffic, TRAFFIC_ROW_LIMIT, type FlowJudge } from "./captureTraffic";

let next_id = 1;
function row(src: string, dst: string, fields: Partial<PacketSummary> = {}): PacketSummary {
  return {
    id: next_id++,
    time: 100,
    src,
    dst,
    srcPort: 5000,
    dstPort: 53,
    protocol: "UDP",
    length: 60,
    head: "",
    ...fields,
  };
}

// The Capture view's order: statistics first, then the rows.
function feed(traffic: CaptureTraffic, stats: AddressStatsMap, rows: PacketSummary[]) {
  update_address_stats(stats, rows, remote_address, () => true);
  traffic.append(rows, stats);
}

function filter(fields: Partial<Filter>): Filter {
  return { ...blank_filter(`f-${Math.random()}`), name: "test", enabled: true, ...fields };
}

const countries = new Map<string, string>();
const lookups: FilterLookups = { country: (address) => countries.get(address), isp: () => undefined };

function filtered(traffic: CaptureTraffic, filters: Filter[]): number[] {
  const reads = filters.some((f) => f.enabled && (f.countries !== "" || f.isps !== ""));
  return traffic.filtered_traffic((r) => packet_passes_filters(filters, r, lookups), filters, reads).map((r) => r.id);
}

describe("Filtered Traffic", () => {
  it("needs three packets one way from a remote address; a local-to-local flow and ICMP-only addresses never appear", () => {
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    const none: Filter[] = [];
    const local = [
      row("192.168.1.5", "192.168.1.9"),
      row("192.168.1.5", "192.168.1.9"),
      row("192.168.1.5", "192.168.1.9"),
    ];
    const pings = [1, 2, 3, 4].map(() =>
      row("192.168.1.5", "4.4.4.4", { protocol: "ICMP", srcPort: null, dstPort: null }),
    );
    const first = [row("192.168.1.5", "8.8.8.8"), row("8.8.8.8", "192.168.1.5"), row("192.168.1.5", "8.8.8.8")];
    feed(traffic, stats, [...local, ...pings, ...first]);
    expect(filtered(traffic, none)).toEqual([]);

    // The third packet one way lists 8.8.8.8: its earlier rows join, in arrival order.
    const third = row("192.168.1.5", "8.8.8.8");
    feed(traffic, stats, [row("192.168.1.5", "1.1.1.1"), third]);
    expect(filtered(traffic, none)).toEqual([...first.map((r) => r.id), third.id]);
    expect(traffic.has_filtered_rows("8.8.8.8")).toBe(true);
    expect(traffic.has_rows("1.1.1.1")).toBe(true);
    expect(traffic.has_filtered_rows("1.1.1.1")).toBe(false);
  });

  it("judges only new rows of listed addresses on a batch and the rows of changed addresses when look-ups arrive", () => {
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    const rows = [...Array(3)].flatMap(() => [row("192.168.1.5", "8.8.8.8"), row("192.168.1.5", "1.1.1.1")]);
    feed(traffic, stats, rows);
    const filters = [filter({ countries: "US" })];
    let judged = 0;
    const judge = (r: PacketSummary) => {
      judged += 1;
      return packet_passes_filters(filters, r, lookups);
    };
    expect(traffic.filtered_traffic(judge, filters, true)).toEqual([]);
    expect(judged).toBe(6);

    // 9.9.9.9 is not listed yet: its row waits for a verdict until it is.
    const more = [row("192.168.1.5", "8.8.8.8"), row("192.168.1.5", "9.9.9.9")];
    feed(traffic, stats, more);
    judged = 0;
    traffic.filtered_traffic(judge, filters, true);
    expect(judged).toBe(1);

    countries.set("8.8.8.8", "US");
    traffic.note_lookups(["8.8.8.8"]);
    judged = 0;
    const shown = traffic.filtered_traffic(judge, filters, true).map((r) => r.id);
    expect(judged).toBe(4);
    expect(shown).toEqual([rows[0]!.id, rows[2]!.id, rows[4]!.id, more[0]!.id]);

    // A new filter list judges every row of a listed address again.
    const other = [filter({ address: "1.1.1.1" })];
    const judge_other = (r: PacketSummary) => (judged++, packet_passes_filters(other, r, lookups));
    judged = 0;
    expect(traffic.filtered_traffic(judge_other, other, false).length).toBe(3);
    expect(judged).toBe(7);
    // Once 9.9.9.9 is listed, its waiting row is judged with the new ones.
    const nines = [row("192.168.1.5", "9.9.9.9"), row("192.168.1.5", "9.9.9.9")];
    feed(traffic, stats, nines);
    judged = 0;
    traffic.filtered_traffic(judge_other, other, false);
    expect(judged).toBe(3);
    countries.clear();
  });

  it("tests the shared fields once per flow when the filters are split at the flow, the same as judging each row", () => {
    const rows = [...Array(40)].map((_, i) =>
      row(i % 2 ? "192.168.1.5" : `8.8.${i % 3}.8`, i % 2 ? `8.8.${i % 3}.8` : "192.168.1.5", {
        dstPort: i % 2 ? 53 : 5000,
        srcPort: i % 2 ? 5000 : 53,
      }),
    );
    const filters = [filter({ countries: "US" }), filter({ mode: "hide", address: "8.8.2.8" })];
    const split = flow_judge_of(filters, lookups)!;
    let flows = 0;
    let addresses = 0;
    const counted: FlowJudge = {
      size: split.size,
      address_passes: (...args) => (addresses++, split.address_passes(...args)),
      flow_with: (...args) => (flows++, split.flow_with(...args)),
      rest: (...checks) => split.rest(...checks),
    };
    const plain = new CaptureTraffic();
    const keyed = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    update_address_stats(stats, rows, remote_address, () => true);
    plain.append(rows, stats);
    keyed.append(rows, stats);
    countries.set("8.8.0.8", "US");
    const judge = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    const expected = plain.filtered_traffic(judge, filters, true).map((r) => r.id);
    expect(keyed.filtered_traffic(judge, filters, true, counted).map((r) => r.id)).toEqual(expected);
    expect(flows).toBe(6);
    expect(addresses).toBe(4);
    expect(expected.length).toBe(14);

    // New countries clear the kept verdicts of the flows they touch.
    countries.set("8.8.1.8", "US");
    plain.note_lookups(["8.8.1.8"]);
    keyed.note_lookups(["8.8.1.8"]);
    const again = plain.filtered_traffic(judge, filters, true).map((r) => r.id);
    expect(keyed.filtered_traffic(judge, filters, true, counted).map((r) => r.id)).toEqual(again);
    expect(again.length).toBe(27);
    countries.clear();
  });

  it("checks the size and payload boxes on every row of a flow", () => {
    const rows = [...Array(30)].map((_, i) =>
      row(i % 2 ? "192.168.1.5" : "8.8.8.8", i % 2 ? "8.8.8.8" : "192.168.1.5", {
        length: 60 + 10 * (i % 7),
        head: i % 4 === 0 ? "00cafe00" : "0cafe000",
      }),
    );
    const filters = [
      filter({ mode: "hide", hex: "ca fe" }),
      filter({ minBytes: "80", protocol: "UDP" }),
      filter({ mode: "hide", maxBytes: "60", address: "8.8." }),
    ];
    const plain = new CaptureTraffic();
    const split = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    update_address_stats(stats, rows, remote_address, () => true);
    plain.append(rows, stats);
    split.append(rows, stats);
    const judge = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    const expected = plain.filtered_traffic(judge, filters, false).map((r) => r.id);
    const shown = split.filtered_traffic(judge, filters, false, flow_judge_of(filters, lookups)).map((r) => r.id);
    expect(shown).toEqual(expected);
    expect(expected.length).toBeGreaterThan(0);
    expect(expected.length).toBeLessThan(30);
  });

  it.each([
    [[], false],
    [[{ enabled: false, hex: "ab" }], false],
    [[{ hex: "ab" }], true],
    [[{ address: "8.8." }, { minBytes: "100" }], true],
  ])("flow_judge_of %j is given: %s", (fields, expected) => {
    const split = flow_judge_of(
      fields.map((f) => filter(f as Partial<Filter>)),
      lookups,
    );
    expect(split !== null).toBe(expected);
  });

  // A small row limit shows what a million rows would: the oldest rows go while the late rows
  // are in the table, so the late rows' columns must move with them, and the flows of the
  // dropped rows (each filler row a flow of its own) are numbered again.
  it("judges from its own columns what row by row judging gives, ports missing and old rows dropped", () => {
    const varied = (count: number) =>
      Array.from({ length: count }, (_, i) => {
        const icmp = i % 5 === 0;
        return row(i % 2 ? "192.168.1.5" : `8.8.${i % 3}.8`, i % 2 ? `8.8.${i % 3}.8` : "192.168.1.5", {
          protocol: icmp ? "ICMP" : i % 3 ? "UDP" : "TCP",
          srcPort: icmp ? null : 5000 + (i % 4),
          dstPort: icmp ? null : 53,
          length: 60 + ((i * 37) % 200),
          head: ["", "00cafe00", "0cafe000", "DEADBEEF", "deadbeef", "zzca"][i % 6],
        });
      });
    const lists = [
      // Every flow shown or hidden as a whole.
      [filter({ port: "53" }), filter({ mode: "hide", protocol: "TCP" })],
      [filter({ mode: "hide", hex: "ca fe, de ad" }), filter({ port: "5001-5002" })],
      [filter({ minBytes: "100", maxBytes: "200" }), filter({ mode: "hide", protocol: "ICMP", hex: "de" })],
      [filter({ port: "53", direction: "to" }), filter({ address: "8.8.1.8", hex: "ca" })],
    ];
    const limit = 5_000;
    let port = 10_000;
    const filler = (count: number) =>
      Array.from({ length: count }, (_, i) => row("192.168.1.5", `9.9.${i % 7}.9`, { srcPort: port++ }));
    const stats: AddressStatsMap = new Map();
    const early = varied(200);
    const late = varied(300);
    const traffic = new CaptureTraffic(limit);
    feed(traffic, stats, early);
    // A full table: its judged rows make more flows than the table keeps after the cut.
    for (let i = 0; i < 9; i += 1) feed(traffic, stats, filler(500));
    feed(traffic, stats, late);
    expect(traffic.dropped).toBe(0);
    // The last list judged once before the oldest rows go, so that its kept verdicts move with
    // their rows too and only the new rows are judged after.
    const judges = lists.map((filters) => flow_judge_of(filters, lookups)!);
    const last = lists.length - 1;
    const passes = (filters: Filter[]) => (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    expect(traffic.filtered_traffic(passes(lists[last]!), lists[last], false, judges[last]).length).toBeGreaterThan(0);
    feed(traffic, stats, filler(1_000));
    feed(traffic, stats, varied(50));
    expect(traffic.dropped).toBeGreaterThan(early.length);
    expect(traffic.rows).toContain(late[0]);
    for (let k = last; k >= 0; k -= 1) {
      const filters = lists[k]!;
      const shown = traffic.filtered_traffic(passes(filters), filters, false, judges[k]);
      const expected = traffic.filtered_traffic(passes(filters), [...filters], false);
      expect(shown.map((r) => r.id)).toEqual(expected.map((r) => r.id));
      expect(traffic.rows.filter(passes(filters)).length).toBeGreaterThan(0);
    }
  });

  // Payloads are read when a payload box first asks for them; the places that rows dropped by
  // the limit leave behind must not keep what was read of the rows that held them before.
  it("reads the payload of each new row where dropped rows leave their places", () => {
    const filters = [filter({ mode: "hide", hex: "ab" })];
    const judge = flow_judge_of(filters, lookups)!;
    const passes = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    const rows = (count: number, head: string) =>
      Array.from({ length: count }, () => row("8.8.8.8", "192.168.1.5", { head }));
    const traffic = new CaptureTraffic(1_000);
    const stats: AddressStatsMap = new Map();
    feed(traffic, stats, rows(1_000, "00"));
    expect(traffic.filtered_traffic(passes, filters, false, judge).length).toBe(1_000);
    feed(traffic, stats, rows(200, "ab"));
    feed(traffic, stats, rows(100, "ab"));
    expect(traffic.dropped).toBe(300);
    const shown = traffic.filtered_traffic(passes, filters, false, judge);
    expect(shown.every((r) => r.head === "00")).toBe(true);
    expect(shown.length).toBe(700);
  });

  it("keeps the latest rows under the limit and counts the dropped ones", () => {
    expect(new CaptureTraffic().row_limit).toBe(TRAFFIC_ROW_LIMIT);
    const limit = 10_000;
    const traffic = new CaptureTraffic(limit);
    const stats: AddressStatsMap = new Map();
    const batch = Array.from({ length: 500 }, () => row("192.168.1.5", "8.8.8.8"));
    feed(traffic, stats, batch);
    for (let i = 1; i < limit / batch.length; i += 1) traffic.append(batch, stats);
    let judged = 0;
    const judge = (r: PacketSummary) => (judged++, r.length === 60);
    expect(traffic.filtered_traffic(judge, "key", false).length).toBe(limit);
    expect(traffic.rows.length).toBe(limit);
    expect(traffic.dropped).toBe(0);
    const last = row("192.168.1.5", "8.8.8.8", { length: 61 });
    traffic.append([last], stats);
    expect(traffic.rows.length).toBe(limit * 0.9);
    expect(traffic.rows.at(-1)).toBe(last);
    expect(traffic.dropped).toBe(limit * 0.1 + 1);
    // The kept rows keep their verdicts: only the new row is judged.
    judged = 0;
    expect(traffic.filtered_traffic(judge, "key", false).length).toBe(limit * 0.9 - 1);
    expect(judged).toBe(1);
    expect(traffic.has_rows("8.8.8.8")).toBe(true);
    traffic.clear(stats);
    expect(traffic.dropped).toBe(0);
  });

  it("removes an address's rows", () => {
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    const kept = row("192.168.1.5", "1.1.1.1");
    feed(traffic, stats, [row("192.168.1.5", "8.8.8.8"), kept, row("8.8.8.8", "192.168.1.5")]);
    traffic.remove_address("8.8.8.8", stats);
    expect(traffic.rows).toEqual([kept]);
    expect(traffic.has_rows("8.8.8.8")).toBe(false);
  });
});

describe("Statistics and countries through the table's numbering", () => {
  // Rows that meet every case the numbering must keep apart: IPv4 and IPv6 (in either case),
  // local to local, an address talking to itself, two remote ends, ICMP, ports missing.
  function mixed(count: number, seed: number): PacketSummary[] {
    const ends = [
      "192.168.1.5",
      "fd00::7",
      "8.8.8.8",
      "2a00:1450::1",
      "2A00:1450::1",
      "10.0.0.9",
      "1.1.1.1",
      "fe80::1",
      `9.9.${seed}.9`,
    ];
    return Array.from({ length: count }, (_, i) => {
      const k = (i * 7 + seed) % ends.length;
      const icmp = i % 11 === 0;
      return row(ends[k]!, ends[(k + (i % 5)) % ends.length]!, {
        time: 100 + i / 3 + seed,
        protocol: icmp ? "ICMP" : i % 3 ? "UDP" : "TCP",
        srcPort: icmp ? null : 5000 + (i % 50),
        dstPort: icmp ? null : i % 2 ? 53 : 60_000,
        length: 60 + (i % 90),
      });
    });
  }
  const filters = [filter({ minBytes: "100" }), filter({ mode: "hide", address: "1.1.1.1", port: "53" })];
  const passes = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
  const distinct_remotes = (rows: PacketSummary[]) => [
    ...new Set(rows.map(remote_address).filter((address) => !is_local_address(address))),
  ];

  it("counts what update_address_stats counts, across batches, a clear, a removed address and dropped rows", () => {
    const traffic = new CaptureTraffic(400);
    const stats: AddressStatsMap = new Map();
    const expected: AddressStatsMap = new Map();
    let batches = 0;
    const add = (rows: PacketSummary[]) => {
      const from = traffic.rows.length;
      traffic.add_rows(rows);
      // Every other batch's addresses are taken in groups of two, as the country look-ups take
      // a file's in groups.
      batches += 1;
      if (batches % 2 === 1) {
        expect(traffic.added_remote_addresses()).toEqual(distinct_remotes(rows));
      } else {
        const groups = traffic.added_remote_groups(2);
        expect(groups.flat()).toEqual(distinct_remotes(rows));
        // Full groups of two, the last of one or two.
        expect(groups.map((group) => group.length).join()).toMatch(/^(2,)*[12]$|^$/);
      }
      traffic.judge(passes, filters, false, flow_judge_of(filters, lookups));
      traffic.count_rows(stats, from);
      traffic.settle(stats, from);
      update_address_stats(expected, rows, remote_address, passes);
      expect(stats).toEqual(expected);
    };
    add(mixed(150, 1));
    add(mixed(150, 2));
    // Many addresses, then a batch too small to number its entries: looked up row by row.
    add(Array.from({ length: 60 }, (_, i) => row(`7.7.${i}.1`, "192.168.1.5", { time: 200 + i })));
    add(mixed(6, 9));
    // Past the row limit: the kept rows move, their entries stay.
    add(mixed(150, 3));
    expect(traffic.dropped).toBeGreaterThan(0);
    traffic.clear(stats);
    add(mixed(50, 4));
    stats.delete("8.8.8.8");
    expected.delete("8.8.8.8");
    traffic.remove_address("8.8.8.8", stats);
    add(mixed(80, 5));
    // Another map: nothing of the first is reused.
    const other: AddressStatsMap = new Map();
    traffic.replace_rows(mixed(60, 6));
    traffic.judge(passes, filters, false, flow_judge_of(filters, lookups));
    traffic.count_rows(other, 0);
    const fresh: AddressStatsMap = new Map();
    update_address_stats(fresh, mixed(60, 6), remote_address, passes);
    expect(other).toEqual(fresh);
  });

  it("collects each flow's protocol and ports as update_address_stats does when a file's flows repeat", () => {
    // Flows of three remote ends, each flow's rows spread over the file: an end's ports pass the
    // limit of 40 partway through, some ports are above the collected range, the protocols
    // come in turn, and two flows hold ports that are no port numbers.
    const rows: PacketSummary[] = [];
    for (let round = 0; round < 4; round += 1) {
      for (let flow = 0; flow < 150; flow += 1) {
        // Flows 7 and 11 of an end with few ports, so that every port it is sent is collected.
        const remote = flow === 7 || flow === 11 ? "9.9.9.9" : ["8.8.8.8", "2a00:1450::1", "1.1.1.1"][flow % 3]!;
        const local = remote.includes(":") ? "fd00::2" : "192.168.1.5";
        const out = (flow + round) % 2 === 0;
        const local_port = flow % 4 === 0 ? 50_000 + flow : 1000 + flow;
        rows.push(
          row(out ? local : remote, out ? remote : local, {
            time: 100 + rows.length / 7,
            protocol: ["TCP", "UDP", "SCTP"][flow % 5 === 0 ? 2 : flow % 2]!,
            // Ports that are no port numbers share a flow with no port (flow 7) or with another
            // port (flow 11).
            srcPort: flow === 7 && round % 2 === 0 ? [null, -1][round / 2]! : out ? local_port : 443 + (flow % 7),
            dstPort: flow === 11 && out ? [80.5, 80][(round - 1) / 2]! : out ? 443 + (flow % 7) : local_port,
            length: 60 + ((flow * 13 + round) % 150),
          }),
        );
      }
    }
    for (const first of [rows.length, 120]) {
      const traffic = new CaptureTraffic();
      const stats: AddressStatsMap = new Map();
      traffic.replace_rows(rows.slice(0, first));
      traffic.judge(passes, filters, false, flow_judge_of(filters, lookups));
      traffic.count_rows(stats, 0);
      traffic.add_rows(rows.slice(first));
      traffic.judge(passes, filters, false, flow_judge_of(filters, lookups));
      traffic.count_rows(stats, first);
      const expected: AddressStatsMap = new Map();
      update_address_stats(expected, rows, remote_address, passes);
      expect(stats).toEqual(expected);
      expect(stats.get("8.8.8.8")!.ports.size).toBe(40);
    }
  });

  it("skips new addresses while the map is full, as update_address_stats does", () => {
    const rows = mixed(200, 7);
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    traffic.replace_rows(rows.slice(0, 100));
    traffic.judge(() => true, "all", false);
    traffic.count_rows(stats, 0, 3);
    traffic.add_rows(rows.slice(100));
    traffic.judge(() => true, "all", false);
    traffic.count_rows(stats, 100, 3);
    const expected: AddressStatsMap = new Map();
    update_address_stats(expected, rows, remote_address, () => true, 3);
    expect(stats).toEqual(expected);
    expect(stats.size).toBe(3);
  });

  it("asks neither a full map nor an empty watch list once per new address when a file opens", () => {
    // A scan: every row from an address seen nowhere else.
    const rows = Array.from({ length: 1000 }, (_, i) =>
      row(`11.${i >> 8}.${i & 255}.1`, "192.168.1.5", { time: 100 + i }),
    );
    let gets = 0;
    class CountingMap<K, V> extends Map<K, V> {
      override get(key: K): V | undefined {
        gets += 1;
        return super.get(key);
      }
    }
    let looked_up = 0;
    class CountingSet<T> extends Set<T> {
      override has(value: T): boolean {
        looked_up += 1;
        return super.has(value);
      }
    }
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new CountingMap();
    traffic.replace_rows(rows);
    traffic.judge(() => true, "all", false);
    traffic.count_rows(stats, 0, 10);
    traffic.settle(stats, 0);
    traffic.filtered_traffic(() => true, "all", false, null, new CountingSet());
    const expected: AddressStatsMap = new Map();
    update_address_stats(expected, rows, remote_address, () => true, 10);
    expect(new Map(stats)).toEqual(expected);
    // The entries made are known without asking the map; the others are known to have none.
    expect(gets).toBe(0);
    expect(looked_up).toBe(0);
  });
});

describe("Countries arriving for rows already judged", () => {
  // Flows whose rows are left to size and payload checks before and after a country comes: the
  // kept verdicts must be what judging each row again gives, whether the checks changed or not.
  it.each([
    ["a Show filter by country with a payload box", [filter({ countries: "US", hex: "ca fe" })]],
    [
      "a Hide filter by size beside a Show filter by country",
      [filter({ mode: "hide", minBytes: "1000" }), filter({ countries: "US, DE" })],
    ],
    [
      "two Show filters left to their checks, one of them by country",
      [filter({ hex: "de ad" }), filter({ countries: "US", minBytes: "1000" })],
    ],
    [
      "Hide filters by country and payload, direction to",
      [filter({ mode: "hide", countries: "DE", direction: "to" }), filter({ mode: "hide", hex: "de ad" })],
    ],
  ])("%s", (_name, filters) => {
    const remotes = ["8.8.8.8", "2a00:1450::1", "1.1.1.1", "2606:4700::1111"];
    const rows = Array.from({ length: 240 }, (_, i) => {
      const remote = remotes[i % remotes.length]!;
      const local = remote.includes(":") ? "fd00::2" : "192.168.1.5";
      const out = i % 3 !== 0;
      return row(out ? local : remote, out ? remote : local, {
        srcPort: out ? 50_000 + (i % 2) : 443,
        dstPort: out ? 443 : 50_000 + (i % 2),
        length: [60, 600, 1400][(i % 5) % 3]!,
        head: ["", "00cafe00", "deadbeef", "0cafe0"][(i % 7) % 4]!,
      });
    });
    const stats: AddressStatsMap = new Map();
    const traffic = new CaptureTraffic();
    const split = flow_judge_of(filters, lookups)!;
    const judge = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    const plain = () => traffic.rows.filter((r) => judge(r)).map((r) => r.id);
    feed(traffic, stats, rows.slice(0, 120));
    expect(traffic.filtered_traffic(judge, filters, true, split).map((r) => r.id)).toEqual(plain());
    const arrivals = [
      ["8.8.8.8", "US"],
      ["2a00:1450::1", "DE"],
      ["1.1.1.1", "US"],
      ["8.8.8.8", "DE"],
    ] as const;
    for (const [k, [address, code]] of arrivals.entries()) {
      countries.set(address, code);
      traffic.note_lookups([address]);
      if (k === 2) feed(traffic, stats, rows.slice(120));
      expect(traffic.filtered_traffic(judge, filters, true, split).map((r) => r.id)).toEqual(plain());
    }
    countries.clear();
  });
});
