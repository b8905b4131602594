import { describe, expect, it } from "vitest";
import { is_listed, remote_address, update_address_stats, type AddressStatsMap } from "../../model/addressStats";
import { blank_filter, type Filter } from "../../model/filters";
import { packet_passes_filters } from "../../model/filterMatch";
import type { PacketSummary } from "../../native/commands";
import { CaptureModel } from "./captureModel";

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
    model.dispose();
  });
});
