// Per-address statistics of captured packets: counts, the online rule, the likely host and the
// addresses the IP list shows. Everything here is in-memory page state.
import type { PacketSummary } from "../native/commands";
import { is_local_address } from "./address";

export interface AddressStats {
  address: string;
  packets: number;
  // Seconds since 1970.
  last: number;
  // Latest time of a packet this computer sent to the address; 0 until there is one.
  lastOut: number;
  // Packets that passed the filters at the moment they were counted.
  passed: number;
  inbound: number;
  outbound: number;
  ports: Set<number>;
  protocols: Set<string>;
  // Exponentially smoothed packets per second.
  recentRate: number;
  rateAt: number;
}

export type AddressStatsMap = Map<string, AddressStats>;

export const ADDRESS_STATS_LIMIT = 50_000;
export const RATE_TIME_CONSTANT = 4;
export const ONLINE_WINDOW = 15;
export const LIKELY_HOST_MIN_PACKETS = 60;
export const LIKELY_HOST_RATE_FACTOR = 5;
export const CHALLENGE_SECONDS = 5;
export const LISTING_MIN_PACKETS = 3;
export const HIGHEST_COLLECTED_PORT = 49151;
export const PORT_LIMIT = 40;

// The row's far end: its destination when this computer sent it, else its source.
export function remote_address(row: Pick<PacketSummary, "src" | "dst">): string {
  return is_local_address(row.src) ? row.dst : row.src;
}

// A new address's statistics, nothing counted yet.
export function new_stats(address: string, time: number): AddressStats {
  return {
    address,
    packets: 0,
    last: time,
    lastOut: 0,
    passed: 0,
    inbound: 0,
    outbound: 0,
    ports: new Set(),
    protocols: new Set(),
    recentRate: 0,
    rateAt: time,
  };
}

// Folds the rows into `stats` in place. ICMP rows are not counted; rows of a new address are
// skipped while the map holds `limit` entries. `passes` is told each row and its index in `rows`.
export function update_address_stats(
  stats: AddressStatsMap,
  rows: readonly PacketSummary[],
  address_of: (row: PacketSummary) => string,
  passes: (row: PacketSummary, index: number) => boolean,
  limit: number = ADDRESS_STATS_LIMIT,
): void {
  for (let i = 0; i < rows.length; i += 1) {
    const row = rows[i]!;
    if (is_icmp(row.protocol)) continue;
    const address = address_of(row);
    let entry = stats.get(address);
    if (!entry) {
      if (stats.size >= limit) continue;
      entry = new_stats(address, row.time);
      stats.set(address, entry);
    }
    count_row(entry, row, is_local_address(row.src), passes(row, i));
  }
}

// Whether rows of this protocol stay out of the statistics.
export function is_icmp(protocol: string): boolean {
  return protocol.startsWith("ICMP");
}

// Counts one row of the entry's address; `outbound` when this computer sent it. Without
// `collect`, its protocol and ports are left out: all a row adds to an entry into which a row of
// the same protocol and ports was collected before.
export function count_row(
  entry: AddressStats,
  row: PacketSummary,
  outbound: boolean,
  passed: boolean,
  collect: boolean = true,
): void {
  entry.packets += 1;
  if (outbound) {
    entry.outbound += 1;
    if (row.time > entry.lastOut) entry.lastOut = row.time;
  } else {
    entry.inbound += 1;
  }
  if (row.time > entry.last) entry.last = row.time;
  if (passed) entry.passed += 1;
  const since = row.time - entry.rateAt;
  if (since > 0) {
    entry.recentRate += (1 - Math.exp(-since / RATE_TIME_CONSTANT)) * (1 / since - entry.recentRate);
    entry.rateAt = row.time;
  }
  if (!collect) return;
  entry.protocols.add(row.protocol);
  collect_port(entry, row.srcPort);
  collect_port(entry, row.dstPort);
}

function collect_port(entry: AddressStats, port: number | null): void {
  if (port !== null && port <= HIGHEST_COLLECTED_PORT && entry.ports.size < PORT_LIMIT) entry.ports.add(port);
}

// Online while this computer itself sent the address something within the window.
export function is_online(entry: AddressStats, now: number): boolean {
  return now - entry.last <= ONLINE_WINDOW && now - entry.lastOut <= ONLINE_WINDOW;
}

export interface LikelyHostState {
  address: string | null;
  challenger: string | null;
  challengerSince: number | null;
}

export function new_likely_host_state(): LikelyHostState {
  return { address: null, challenger: null, challengerSince: null };
}

function far_ahead(leader: AddressStats, other: AddressStats): boolean {
  return leader.packets >= LIKELY_HOST_MIN_PACKETS && leader.recentRate >= LIKELY_HOST_RATE_FACTOR * other.recentRate;
}

// The address carrying far more traffic than every other online address, if any; `state`
// carries the holder and its challenger between calls and is updated in place.
export function pick_likely_host(entries: Iterable<AddressStats>, now: number, state: LikelyHostState): string | null {
  const online = [...entries].filter((entry) => is_online(entry, now));
  if (online.length < 2) {
    state.address = null;
    state.challenger = null;
    state.challengerSince = null;
    return null;
  }
  online.sort((a, b) => b.recentRate - a.recentRate);
  const leader = online[0]!;
  const holder = state.address === null ? undefined : online.find((entry) => entry.address === state.address);
  if (holder) {
    if (leader === holder || !far_ahead(leader, holder)) {
      state.challenger = null;
      state.challengerSince = null;
    } else if (state.challenger === leader.address) {
      if (now - (state.challengerSince ?? now) >= CHALLENGE_SECONDS) {
        state.address = leader.address;
        state.challenger = null;
        state.challengerSince = null;
      }
    } else {
      state.challenger = leader.address;
      state.challengerSince = now;
    }
    return state.address;
  }
  state.address = far_ahead(leader, online[1]!) ? leader.address : null;
  state.challenger = null;
  state.challengerSince = null;
  return state.address;
}

export function is_listed(entry: AddressStats): boolean {
  return entry.inbound >= LISTING_MIN_PACKETS || entry.outbound >= LISTING_MIN_PACKETS;
}

// The entries the IP list shows, busiest first (ties in the order first seen).
export function listed_addresses(stats: AddressStatsMap, only_passed: boolean): AddressStats[] {
  const listed: AddressStats[] = [];
  for (const entry of stats.values()) {
    if (is_local_address(entry.address) || !is_listed(entry)) continue;
    if (only_passed && entry.passed <= 0) continue;
    listed.push(entry);
  }
  // Array.prototype.sort is stable, so equal counts keep the map's order.
  return listed.sort((a, b) => b.packets - a.packets);
}
