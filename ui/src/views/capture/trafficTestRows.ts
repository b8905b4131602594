// Rows and filters for the tests of the Capture view's table, its address columns and its
// Filtered Traffic list.
import { remote_address, update_address_stats, type AddressStatsMap } from "../../model/addressStats";
import { blank_filter, type Filter } from "../../model/filters";
import { packet_passes_filters, type FilterLookups } from "../../model/filterMatch";
import type { PacketSummary } from "../../native/commands";
import type { CaptureTraffic } from "./captureTraffic";

let next_id = 1;
export function row(src: string, dst: string, fields: Partial<PacketSummary> = {}): PacketSummary {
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
export function feed(traffic: CaptureTraffic, stats: AddressStatsMap, rows: PacketSummary[]) {
  update_address_stats(stats, rows, remote_address, () => true);
  traffic.append(rows, stats);
}

export function filter(fields: Partial<Filter>): Filter {
  return { ...blank_filter(`f-${Math.random()}`), name: "test", enabled: true, ...fields };
}

// Countries by address, which a test sets and clears.
export const countries = new Map<string, string>();
export const lookups: FilterLookups = { country: (address) => countries.get(address), isp: () => undefined };

export function filtered(traffic: CaptureTraffic, filters: Filter[]): number[] {
  const reads = filters.some((f) => f.enabled && (f.countries !== "" || f.isps !== ""));
  return traffic.filtered_traffic((r) => packet_passes_filters(filters, r, lookups), filters, reads).map((r) => r.id);
}
