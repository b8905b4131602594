import { describe, expect, it } from "vitest";
import type { AddressStatsMap } from "../../model/addressStats";
import { packet_passes_filters } from "../../model/filterMatch";
import type { PacketSummary } from "../../native/commands";
import { flow_judge_of } from "./captureModel";
import { CaptureTraffic } from "./captureTraffic";
import { countries, feed, filter, lookups, row } from "./trafficTestRows";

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
