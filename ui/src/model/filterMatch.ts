// Whether a packet row is shown under a list of filters. A list is read once into a matcher
// (`compile_filters`), which then tests rows without re-reading the boxes; the Capture view
// keeps one matcher per list and runs it over every row. The same filters split at the flow, for
// a table of many rows, are flowFilters.ts.
import type { PacketSummary } from "../native/commands";
import {
  address_box_matches,
  PacketAddress,
  parse_packet_ipv6,
  read_address_box,
  type AddressBox,
} from "./filterAddress";
import { compact_hex, parse_port_ranges, size_bound, split_box_entries } from "./filterEntries";
import type { Filter } from "./filters";
import { hex_passes, read_hex_box, type HexBox } from "./headSets";

// What matching asks about an address: its country code and its network operator, when known.
export interface FilterLookups {
  country(address: string): string | null | undefined;
  isp(address: string): string | null | undefined;
}

// The fields of a packet row that matching reads.
export type FilterPacket = Pick<PacketSummary, "src" | "dst" | "srcPort" | "dstPort" | "protocol" | "length"> & {
  head?: string | null;
};

// The fields every packet of one flow shares.
export type FlowPacket = Pick<PacketSummary, "src" | "dst" | "srcPort" | "dstPort" | "protocol">;

export type FilterMatcher = (packet: FilterPacket, lookups: FilterLookups) => boolean;

// Which side of a packet the address, port, country and ISP tests read.
const EITHER = 0;
export const SOURCE = 1;
export const DESTINATION = 2;
type Side = typeof EITHER | typeof SOURCE | typeof DESTINATION;

// One filter, read once. A null test is a box left empty, which every packet passes.
export interface CompiledFilter {
  protocol: string;
  side: Side;
  ports: Int32Array | null;
  addresses: AddressBox | null;
  countries: string[] | null;
  isps: string[] | null;
  min: number | null;
  max: number | null;
  hex: HexBox | null;
}

function compile_filter(filter: Filter, for_many = true): CompiledFilter {
  let ports: Int32Array | null = null;
  if (filter.port.trim() !== "") {
    // A box that does not parse keeps no range, so no packet passes it.
    const ranges = parse_port_ranges(filter.port) ?? [];
    ports = new Int32Array(ranges.flat());
  }
  const addresses = split_box_entries(filter.address);
  const countries = split_box_entries(filter.countries).map((entry) => entry.toUpperCase());
  const isps = split_box_entries(filter.isps).map((entry) => entry.toLowerCase());
  const hex = split_box_entries(filter.hex)
    .map(compact_hex)
    .filter((pattern) => pattern !== "");
  return {
    protocol: filter.protocol,
    side: filter.direction === "from" ? SOURCE : filter.direction === "to" ? DESTINATION : EITHER,
    ports,
    addresses: addresses.length > 0 ? read_address_box(addresses) : null,
    countries: countries.length > 0 ? countries : null,
    isps: isps.length > 0 ? isps : null,
    min: size_bound(filter.minBytes),
    max: size_bound(filter.maxBytes),
    hex: read_hex_box(hex, for_many),
  };
}

// What the tests ask about one side of the packet being matched, each answer worked out at most
// once per packet: the address read, and the country and ISP as the look-ups give them.
export class PacketSide {
  readonly address: PacketAddress;
  private lookups: FilterLookups | null = null;
  private country_read = false;
  private country_code: string | null = null;
  private isp_read = false;
  private isp_name: string | null = null;

  constructor(ipv6_source?: (address: string) => ArrayLike<number> | null) {
    this.address = new PacketAddress(ipv6_source);
  }

  reset(text: string, lookups: FilterLookups): void {
    this.address.reset(text);
    this.lookups = lookups;
    this.country_read = false;
    this.isp_read = false;
  }

  // The country code in upper case, or null.
  country(): string | null {
    if (!this.country_read) {
      this.country_read = true;
      const code = this.lookups!.country(this.address.text);
      this.country_code = code ? code.toUpperCase() : null;
    }
    return this.country_code;
  }

  // The ISP name in lower case, or null when there is none or it is empty.
  isp(): string | null {
    if (!this.isp_read) {
      this.isp_read = true;
      const name = this.lookups!.isp(this.address.text);
      this.isp_name = name ? name.toLowerCase() : null;
    }
    return this.isp_name;
  }
}

interface Sides {
  source: PacketSide;
  destination: PacketSide;
}

export function port_in(ranges: Int32Array, port: number | null): boolean {
  if (port === null || port === undefined) return false;
  for (let i = 0; i < ranges.length; i += 2) if (port >= ranges[i] && port <= ranges[i + 1]) return true;
  return false;
}

export function address_in(box: AddressBox, side: PacketSide): boolean {
  return address_box_matches(box, side.address);
}

export function country_in(codes: string[], side: PacketSide): boolean {
  const code = side.country();
  return code !== null && codes.includes(code);
}

export function isp_in(parts: string[], side: PacketSide): boolean {
  const isp = side.isp();
  if (isp === null) return false;
  for (const part of parts) if (isp.includes(part)) return true;
  return false;
}

// The protocol box, and the port box on the sides the filter reads.
export function protocol_and_ports_match(
  filter: CompiledFilter,
  packet: Pick<FlowPacket, "srcPort" | "dstPort" | "protocol">,
): boolean {
  if (
    filter.protocol !== "any" &&
    packet.protocol !== filter.protocol &&
    !(filter.protocol === "ICMP" && packet.protocol === "ICMPv6")
  ) {
    return false;
  }
  const ports = filter.ports;
  return (
    !ports ||
    (filter.side !== DESTINATION && port_in(ports, packet.srcPort)) ||
    (filter.side !== SOURCE && port_in(ports, packet.dstPort))
  );
}

// The boxes that read only what every packet of one flow shares: the protocol, the ports and the
// addresses with their look-ups. Each side test is told which side counts; with either side, one
// passing side is enough.
function flow_part_matches(filter: CompiledFilter, packet: FilterPacket, sides: Sides): boolean {
  if (!protocol_and_ports_match(filter, packet)) return false;
  const source = filter.side !== DESTINATION;
  const destination = filter.side !== SOURCE;
  const { addresses, countries, isps } = filter;
  if (
    addresses &&
    !((source && address_in(addresses, sides.source)) || (destination && address_in(addresses, sides.destination)))
  ) {
    return false;
  }
  if (
    countries &&
    !((source && country_in(countries, sides.source)) || (destination && country_in(countries, sides.destination)))
  ) {
    return false;
  }
  if (isps && !((source && isp_in(isps, sides.source)) || (destination && isp_in(isps, sides.destination)))) {
    return false;
  }
  return true;
}

// The size boxes come first: they cost one comparison, the payload search last.
function compiled_matches(filter: CompiledFilter, packet: FilterPacket, sides: Sides): boolean {
  if (filter.min !== null && packet.length < filter.min) return false;
  if (filter.max !== null && packet.length > filter.max) return false;
  if (!flow_part_matches(filter, packet, sides)) return false;
  return filter.hex === null || hex_passes(filter.hex, packet.head ?? "");
}

// Parsed IPv6 packet addresses, kept while the same few addresses come again and again.
const GROUP_CACHE_LIMIT = 4096;

export function caching_ipv6_source(): (address: string) => number[] | null {
  const known = new Map<string, number[] | null>();
  return (address) => {
    let groups = known.get(address);
    if (groups === undefined) {
      if (known.size >= GROUP_CACHE_LIMIT) known.clear();
      groups = parse_packet_ipv6(address);
      known.set(address, groups);
    }
    return groups;
  };
}

// The list's switched-on filters, read once and split by mode.
export function compile_enabled(filters: readonly Filter[]): { hides: CompiledFilter[]; shows: CompiledFilter[] } {
  const hides: CompiledFilter[] = [];
  const shows: CompiledFilter[] = [];
  for (const filter of filters) {
    if (!filter.enabled) continue;
    (filter.mode === "hide" ? hides : shows).push(compile_filter(filter));
  }
  return { hides, shows };
}

// The matcher of a filter list: only enabled filters count; an enabled Hide filter that matches
// hides the packet; otherwise the packet is shown when there is no enabled Show filter or one of
// them matches.
export function compile_filters(filters: readonly Filter[]): FilterMatcher {
  const { hides, shows } = compile_enabled(filters);
  if (hides.length === 0 && shows.length === 0) return () => true;
  const ipv6_source = caching_ipv6_source();
  const sides: Sides = { source: new PacketSide(ipv6_source), destination: new PacketSide(ipv6_source) };
  return (packet, lookups) => {
    sides.source.reset(packet.src, lookups);
    sides.destination.reset(packet.dst, lookups);
    for (const filter of hides) if (compiled_matches(filter, packet, sides)) return false;
    if (shows.length === 0) return true;
    for (const filter of shows) if (compiled_matches(filter, packet, sides)) return true;
    return false;
  };
}

// Filter lists are replaced, never changed in place, so a list's matcher stays valid.
const matchers = new WeakMap<readonly Filter[], FilterMatcher>();

// True when the packet is shown under the list. Reads each list once and keeps its matcher.
export function packet_passes_filters(
  filters: readonly Filter[],
  packet: FilterPacket,
  lookups: FilterLookups,
): boolean {
  let matcher = matchers.get(filters);
  if (!matcher) {
    matcher = compile_filters(filters);
    matchers.set(filters, matcher);
  }
  return matcher(packet, lookups);
}

// True when the packet matches this one filter, whether it is switched on or not.
export function filter_matches(filter: Filter, packet: FilterPacket, lookups: FilterLookups): boolean {
  const sides: Sides = { source: new PacketSide(), destination: new PacketSide() };
  sides.source.reset(packet.src, lookups);
  sides.destination.reset(packet.dst, lookups);
  return compiled_matches(compile_filter(filter, false), packet, sides);
}

// Whether any filter of the list takes part in matching.
export function any_filter_enabled(filters: readonly Filter[]): boolean {
  return filters.some((filter) => filter.enabled);
}
