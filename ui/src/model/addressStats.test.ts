import { describe, expect, it } from "vitest";
import type { PacketSummary } from "../native/commands";
import {
  is_online,
  listed_addresses,
  new_likely_host_state,
  new_stats,
  pick_likely_host,
  remote_address,
  update_address_stats,
  type AddressStats,
  type AddressStatsMap,
} from "./addressStats";

let next_id = 1;
function row(src: string, dst: string, extra: Partial<PacketSummary> = {}): PacketSummary {
  return {
    id: next_id++,
    time: 1000,
    src,
    dst,
    srcPort: 51000,
    dstPort: 443,
    protocol: "TCP",
    length: 60,
    head: "",
    ...extra,
  };
}

function count(rows: PacketSummary[], passes: (row: PacketSummary) => boolean = () => true, limit?: number) {
  const stats: AddressStatsMap = new Map();
  update_address_stats(stats, rows, remote_address, passes, limit);
  return stats;
}

function entry(fields: Partial<AddressStats> & { address: string }): AddressStats {
  return { ...new_stats(fields.address, 0), ...fields };
}

describe("remote_address", () => {
  it.each([
    ["192.168.1.5", "142.250.1.1", "142.250.1.1"],
    ["142.250.1.1", "192.168.1.5", "142.250.1.1"],
    ["8.8.8.8", "1.1.1.1", "8.8.8.8"],
    ["10.0.0.1", "10.0.0.2", "10.0.0.2"],
    ["fe80::1", "2001:db8::1", "2001:db8::1"],
  ])("%s -> %s counts for %s", (src, dst, remote) => {
    expect(remote_address({ src, dst })).toBe(remote);
  });
});

describe("update_address_stats", () => {
  it("counts a packet sent from here as outbound and the reply as inbound", () => {
    const stats = count([
      row("192.168.1.5", "142.250.1.1", { time: 10 }),
      row("142.250.1.1", "192.168.1.5", { time: 12 }),
    ]);
    const counted = stats.get("142.250.1.1")!;
    expect(counted).toMatchObject({ packets: 2, outbound: 1, inbound: 1, last: 12, lastOut: 10, passed: 2 });
    expect([...stats.keys()]).toEqual(["142.250.1.1"]);
  });

  it("ignores ICMP and ICMPv6 rows and collects only ports below 49152", () => {
    const stats = count([
      row("192.168.1.5", "142.250.1.1", { protocol: "ICMP", srcPort: null, dstPort: null }),
      row("fd00::2", "2001:db8::1", { protocol: "ICMPv6", srcPort: null, dstPort: null }),
      row("192.168.1.5", "142.250.1.1"),
    ]);
    expect([...stats.keys()]).toEqual(["142.250.1.1"]);
    expect([...stats.get("142.250.1.1")!.ports]).toEqual([443]);
    expect([...stats.get("142.250.1.1")!.protocols]).toEqual(["TCP"]);
  });

  it("keeps at most 40 ports and the protocols in the order first seen", () => {
    const rows = Array.from({ length: 60 }, (_, i) =>
      row("192.168.1.5", "9.9.9.9", { srcPort: null, dstPort: 100 + i, protocol: i % 2 ? "UDP" : "TCP" }),
    );
    const counted = count(rows).get("9.9.9.9")!;
    expect(counted.ports.size).toBe(40);
    expect([...counted.protocols]).toEqual(["TCP", "UDP"]);
  });

  it("counts passed packets by the predicate at the moment of counting", () => {
    const rows = [row("192.168.1.5", "9.9.9.9", { length: 10 }), row("192.168.1.5", "9.9.9.9", { length: 99 })];
    expect(count(rows, (r) => r.length > 50).get("9.9.9.9")!.passed).toBe(1);
  });

  it("skips new addresses at the limit while known ones keep counting", () => {
    const stats = count(
      [
        row("192.168.1.5", "1.0.0.1"),
        row("192.168.1.5", "1.0.0.2"),
        row("192.168.1.5", "1.0.0.3"),
        row("192.168.1.5", "1.0.0.1"),
      ],
      () => true,
      2,
    );
    expect([...stats.keys()]).toEqual(["1.0.0.1", "1.0.0.2"]);
    expect(stats.get("1.0.0.1")!.packets).toBe(2);
  });

  it("smooths the rate with a 4 second time constant and ignores packets that are not later", () => {
    const stats = count([
      row("192.168.1.5", "9.9.9.9", { time: 100 }),
      row("192.168.1.5", "9.9.9.9", { time: 102 }),
      row("192.168.1.5", "9.9.9.9", { time: 101 }),
    ]);
    const counted = stats.get("9.9.9.9")!;
    expect(counted.recentRate).toBeCloseTo((1 - Math.exp(-0.5)) * 0.5, 12);
    expect(counted.rateAt).toBe(102);
    expect(counted.last).toBe(102);
  });
});

describe("is_online", () => {
  it.each([
    [{ last: 100, lastOut: 100 }, 115, true],
    [{ last: 100, lastOut: 100 }, 116, false],
    [{ last: 110, lastOut: 90 }, 110, false],
    [{ last: 110, lastOut: 0 }, 110, false],
  ])("%o at %d: %s", (times, now, online) => {
    expect(is_online(entry({ address: "9.9.9.9", ...times }), now)).toBe(online);
  });
});

describe("pick_likely_host", () => {
  const online = (address: string, packets: number, rate: number) =>
    entry({ address, packets, recentRate: rate, last: 100, lastOut: 100 });

  it("needs two online addresses, and an address that only receives is never online", () => {
    const state = new_likely_host_state();
    expect(pick_likely_host([online("1.1.1.1", 500, 50)], 100, state)).toBeNull();
    const receiving_only = entry({ address: "2.2.2.2", packets: 500, recentRate: 100, last: 100, lastOut: 0 });
    expect(pick_likely_host([online("1.1.1.1", 500, 50), receiving_only], 100, state)).toBeNull();
  });

  it("chooses a leader with 60 packets and 5 times the rate at once", () => {
    const state = new_likely_host_state();
    expect(pick_likely_host([online("1.1.1.1", 60, 50), online("2.2.2.2", 5, 10)], 100, state)).toBe("1.1.1.1");
    expect(
      pick_likely_host([online("1.1.1.1", 59, 50), online("2.2.2.2", 5, 10)], 100, new_likely_host_state()),
    ).toBeNull();
    expect(
      pick_likely_host([online("1.1.1.1", 60, 49), online("2.2.2.2", 5, 10)], 100, new_likely_host_state()),
    ).toBeNull();
  });

  it("gives the crown to a challenger only after it led for 5 seconds, and the challenge ends when the holder leads again", () => {
    const state = new_likely_host_state();
    const holder = online("1.1.1.1", 100, 50);
    const challenger = online("2.2.2.2", 300, 10);
    expect(pick_likely_host([holder, challenger], 100, state)).toBe("1.1.1.1");

    challenger.recentRate = 300;
    expect(pick_likely_host([holder, challenger], 100, state)).toBe("1.1.1.1");
    expect(state).toEqual({ address: "1.1.1.1", challenger: "2.2.2.2", challengerSince: 100 });
    expect(pick_likely_host([holder, challenger], 104, state)).toBe("1.1.1.1");

    challenger.recentRate = 10;
    expect(pick_likely_host([holder, challenger], 104, state)).toBe("1.1.1.1");
    expect(state.challenger).toBeNull();

    challenger.recentRate = 300;
    expect(pick_likely_host([holder, challenger], 106, state)).toBe("1.1.1.1");
    expect(pick_likely_host([holder, challenger], 110, state)).toBe("1.1.1.1");
    expect(pick_likely_host([holder, challenger], 111, state)).toBe("2.2.2.2");
    expect(state).toEqual({ address: "2.2.2.2", challenger: null, challengerSince: null });
  });

  it("picks afresh when the holder went offline", () => {
    const state = { address: "3.3.3.3", challenger: null, challengerSince: null };
    expect(pick_likely_host([online("1.1.1.1", 100, 60), online("2.2.2.2", 100, 1)], 100, state)).toBe("1.1.1.1");
  });
});

describe("listed_addresses", () => {
  it.each([
    [{ inbound: 2, outbound: 2 }, false],
    [{ inbound: 3, outbound: 0 }, true],
    [{ inbound: 0, outbound: 3 }, true],
  ])("%o listed: %s", (counts, listed) => {
    const stats: AddressStatsMap = new Map([["9.9.9.9", entry({ address: "9.9.9.9", ...counts })]]);
    expect(listed_addresses(stats, false).length).toBe(listed ? 1 : 0);
  });

  it("leaves out local addresses, keeps passed ones when asked, busiest first with ties in map order", () => {
    const stats: AddressStatsMap = new Map(
      [
        entry({ address: "1.1.1.1", inbound: 3, packets: 3, passed: 0 }),
        entry({ address: "10.0.0.9", inbound: 30, packets: 30, passed: 30 }),
        entry({ address: "2.2.2.2", inbound: 5, packets: 5, passed: 1 }),
        entry({ address: "3.3.3.3", inbound: 3, packets: 3, passed: 3 }),
      ].map((item) => [item.address, item]),
    );
    expect(listed_addresses(stats, false).map((item) => item.address)).toEqual(["2.2.2.2", "1.1.1.1", "3.3.3.3"]);
    expect(listed_addresses(stats, true).map((item) => item.address)).toEqual(["2.2.2.2", "3.3.3.3"]);
  });
});
