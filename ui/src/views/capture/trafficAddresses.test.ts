import { describe, expect, it } from "vitest";
import { is_local_address } from "../../model/address";
import { remote_address, update_address_stats, type AddressStatsMap } from "../../model/addressStats";
import { packet_passes_filters } from "../../model/filterMatch";
import type { PacketSummary } from "../../native/commands";
import { flow_judge_of } from "./captureModel";
import { CaptureTraffic } from "./captureTraffic";
import { filter, lookups, row } from "./trafficTestRows";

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

  it("gives the remote ends of every row of a file longer than the row limit, those dropped too", () => {
    // As a file opens: its rows, their listing (which drops the oldest rows), then the countries
    // asked. Remote ends first seen as the source or as the destination, and repeated.
    const traffic = new CaptureTraffic(100);
    const rows = Array.from({ length: 250 }, (_, i) => {
      const remote = `7.7.${i % 180}.1`;
      return i % 2 ? row(remote, "192.168.1.5", { time: i }) : row("192.168.1.5", remote, { time: i });
    });
    traffic.replace_rows(rows);
    traffic.settle(new Map(), 0);
    expect(traffic.dropped).toBeGreaterThan(0);
    const groups = traffic.added_remote_groups(40);
    expect(groups.flat()).toEqual(distinct_remotes(rows));
    expect(groups.map((group) => group.length)).toEqual([40, 40, 40, 40, 20]);
    expect(traffic.added_remote_groups(40)).toEqual([]);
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
