// Whether a packet row is shown under a list of filters. A list is read once into a matcher
// (`compile_filters`), which then tests rows without re-reading the boxes; the Capture view
// keeps one matcher per list and runs it over every row.
import type { PacketSummary } from "../native/commands";
import {
  address_box_matches,
  PacketAddress,
  parse_packet_ipv6,
  read_address_box,
  type AddressBox,
} from "./filterAddress";
import type { Filter } from "./filters";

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

// The entries of a box: split at ",", trimmed, empty ones dropped.
export function split_box_entries(text: string): string[] {
  const entries: string[] = [];
  for (const piece of text.split(",")) {
    const entry = piece.trim();
    if (entry !== "") entries.push(entry);
  }
  return entries;
}

function port_number(text: string): number | null {
  if (text.length < 1 || text.length > 5) return null;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code < 48 || code > 57) return null;
  }
  const number = Number(text);
  return number >= 1 && number <= 65535 ? number : null;
}

// The ports and ranges of a port box as (low, high) pairs; null when any token is bad or there
// is none.
export function parse_port_ranges(text: string): [number, number][] | null {
  const ranges: [number, number][] = [];
  const tokens = text.split(/[\s,;]+/).filter((token) => token !== "");
  if (tokens.length === 0 || tokens.some((token) => token.length > 11)) return null;
  for (const token of tokens) {
    const dash = token.indexOf("-");
    const low = port_number(dash < 0 ? token : token.slice(0, dash));
    const high = dash < 0 ? low : port_number(token.slice(dash + 1));
    if (low === null || high === null || low > high) return null;
    ranges.push([low, high]);
  }
  return ranges;
}

// A hex entry without white space, ":", "," and "-", in lower case.
export function compact_hex(entry: string): string {
  let compact = "";
  for (const char of entry) {
    const code = char.charCodeAt(0);
    if (code === 58 || code === 44 || code === 45 || /\s/.test(char)) continue;
    compact += char;
  }
  return compact.toLowerCase();
}

// Whether `pattern` occurs in `head` at an even offset, that is on a byte boundary.
export function head_contains(head: string, pattern: string): boolean {
  let from = 0;
  for (;;) {
    const at = head.indexOf(pattern, from);
    if (at < 0) return false;
    if (at % 2 === 0) return true;
    from = at + 1;
  }
}

function size_bound(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  for (let i = 0; i < trimmed.length; i += 1) {
    const code = trimmed.charCodeAt(i);
    if (code < 48 || code > 57) return null;
  }
  return Number(trimmed);
}

// Which side of a packet the address, port, country and ISP tests read.
const EITHER = 0;
const SOURCE = 1;
const DESTINATION = 2;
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

// The payload patterns, and for a filter read once for many packets one expression that finds
// any of them at any offset: a head it does not match holds none of them on a byte boundary
// either, and most heads are told that way by one search instead of one per pattern. `needs`
// holds, per pattern, the head set (below) of its whole bytes.
interface HexBox {
  patterns: string[];
  anywhere: RegExp | null;
  needs: Int32Array;
}

// The byte values a packet head holds, as a 128-bit set in HEAD_SET_WORDS words (value v sets
// bit v & 127). A pattern is on a byte boundary of the head only if every whole byte of it is in
// the head's set, so a payload box passes over most heads without reading them. A head that is
// not lower-case hex gets every bit, and is always searched.
export const HEAD_SET_WORDS = 4;

// The byte of every pair of lower-case hex digits, by (first code << 7) | second code; -1 for
// any other pair of codes below 128.
const HEX_PAIRS = (() => {
  const digit = (code: number) => (code >= 48 && code <= 57 ? code - 48 : code >= 97 && code <= 102 ? code - 87 : -1);
  const pairs = new Int16Array(128 * 128).fill(-1);
  for (let high = 0; high < 128; high += 1) {
    for (let low = 0; low < 128; low += 1) {
      if (digit(high) >= 0 && digit(low) >= 0) pairs[(high << 7) | low] = (digit(high) << 4) | digit(low);
    }
  }
  return pairs;
})();

export function write_head_set(head: string | null | undefined, sets: Int32Array, at: number): void {
  sets[at] = 0;
  sets[at + 1] = 0;
  sets[at + 2] = 0;
  sets[at + 3] = 0;
  if (head === null || head === undefined) return;
  // Each byte goes straight to its word: choosing the word by a branch mispredicts on most bytes.
  for (let i = 0; i + 1 < head.length; i += 2) {
    const high = head.charCodeAt(i);
    const low = head.charCodeAt(i + 1);
    const value = (high | low) < 128 ? HEX_PAIRS[(high << 7) | low]! : -1;
    if (value < 0) {
      sets.fill(-1, at, at + HEAD_SET_WORDS);
      return;
    }
    sets[at + ((value >> 5) & 3)]! |= 1 << (value & 31);
  }
}

// The set of the pattern's whole bytes; a pair that is not hex asks for nothing, so such a
// pattern is searched for in every head.
function pattern_needs(pattern: string, needs: Int32Array, at: number): void {
  const whole = pattern.slice(0, pattern.length - (pattern.length % 2));
  write_head_set(whole, needs, at);
  if (needs[at] === -1 && needs[at + 1] === -1 && needs[at + 2] === -1 && needs[at + 3] === -1) {
    needs.fill(0, at, at + HEAD_SET_WORDS);
  }
}

function read_hex_box(patterns: string[], for_many: boolean): HexBox | null {
  if (patterns.length === 0) return null;
  const needs = new Int32Array(patterns.length * HEAD_SET_WORDS);
  patterns.forEach((pattern, k) => pattern_needs(pattern, needs, k * HEAD_SET_WORDS));
  if (!for_many) return { patterns, anywhere: null, needs };
  const literals = patterns.map((pattern) => pattern.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&"));
  return { patterns, anywhere: new RegExp(literals.join("|")), needs };
}

// Whether some pattern's whole bytes are all in the head set at `at`.
function head_may_hold(box: HexBox, sets: Int32Array, at: number): boolean {
  const a = sets[at]!;
  const b = sets[at + 1]!;
  const c = sets[at + 2]!;
  const d = sets[at + 3]!;
  const needs = box.needs;
  for (let k = 0; k < needs.length; k += HEAD_SET_WORDS) {
    if (
      (needs[k]! & a) === needs[k] &&
      (needs[k + 1]! & b) === needs[k + 1] &&
      (needs[k + 2]! & c) === needs[k + 2] &&
      (needs[k + 3]! & d) === needs[k + 3]
    ) {
      return true;
    }
  }
  return false;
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
class PacketSide {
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

function port_in(ranges: Int32Array, port: number | null): boolean {
  if (port === null || port === undefined) return false;
  for (let i = 0; i < ranges.length; i += 2) if (port >= ranges[i] && port <= ranges[i + 1]) return true;
  return false;
}

function address_in(box: AddressBox, side: PacketSide): boolean {
  return address_box_matches(box, side.address);
}

function country_in(codes: string[], side: PacketSide): boolean {
  const code = side.country();
  return code !== null && codes.includes(code);
}

function isp_in(parts: string[], side: PacketSide): boolean {
  const isp = side.isp();
  if (isp === null) return false;
  for (const part of parts) if (isp.includes(part)) return true;
  return false;
}

function hex_passes(box: HexBox, head: string): boolean {
  if (box.anywhere !== null && !box.anywhere.test(head)) return false;
  for (const pattern of box.patterns) if (head_contains(head, pattern)) return true;
  return false;
}

function has_packet_part(filter: CompiledFilter): boolean {
  return filter.min !== null || filter.max !== null || filter.hex !== null;
}

// The boxes that read what differs from packet to packet of one flow: the size and the payload.
// The length and the head set are the packet's, kept apart from it; the head is read only when
// the set may hold a pattern.
function packet_part_matches(
  filter: CompiledFilter,
  packet: FilterPacket,
  length: number,
  head_sets: Int32Array,
  at: number,
): boolean {
  if (filter.min !== null && length < filter.min) return false;
  if (filter.max !== null && length > filter.max) return false;
  if (filter.hex === null) return true;
  return head_may_hold(filter.hex, head_sets, at) && hex_passes(filter.hex, packet.head ?? "");
}

// The protocol box, and the port box on the sides the filter reads.
function protocol_and_ports_match(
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

function caching_ipv6_source(): (address: string) => number[] | null {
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
function compile_enabled(filters: readonly Filter[]): { hides: CompiledFilter[]; shows: CompiledFilter[] } {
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

// What a flow's shared fields leave open: the filters whose size or payload boxes decide on each
// packet. `shows` is null when the packet is shown unless one of `hides` matches.
export interface PacketChecks {
  hides: CompiledFilter[];
  shows: CompiledFilter[] | null;
}

// The verdict every packet of a flow (same addresses, ports and protocol) shares, or the checks
// left for each packet.
export type FlowVerdict = boolean | PacketChecks;

// The filters split at the flow. The look-ups' answers are remembered per address until
// `forget`, which the caller calls when they change.
export interface FlowMatcher {
  flow(packet: FlowPacket): FlowVerdict;
  forget(): void;
}

// Any one match decides, so the order is free: the size boxes before the payload search.
function cheapest_first(filters: CompiledFilter[]): CompiledFilter[] {
  return filters.sort((a, b) => (a.hex === null ? 0 : 1) - (b.hex === null ? 0 : 1));
}

// Whether a packet of a flow whose verdict was left open is shown, its length and head set given
// apart from it (a table of many packets keeps them in columns of its own; see write_head_set).
export function packet_checks_pass_with(
  checks: PacketChecks,
  packet: FilterPacket,
  length: number,
  head_sets: Int32Array,
  at: number,
): boolean {
  // Indexed loops: this runs for each packet of a pass, often before it is optimized, and an
  // iterator would be made on every call until then.
  const { hides, shows } = checks;
  for (let k = 0; k < hides.length; k += 1)
    if (packet_part_matches(hides[k]!, packet, length, head_sets, at)) return false;
  if (shows === null) return true;
  for (let k = 0; k < shows.length; k += 1)
    if (packet_part_matches(shows[k]!, packet, length, head_sets, at)) return true;
  return false;
}

// Whether a packet of a flow whose verdict was left open is shown.
export function packet_checks_pass(checks: PacketChecks, packet: FilterPacket): boolean {
  const head_set = new Int32Array(HEAD_SET_WORDS);
  write_head_set(packet.head, head_set, 0);
  return packet_checks_pass_with(checks, packet, packet.length, head_set, 0);
}

// What one address passes of a filter's side tests: its address, country and ISP boxes.
const ADDRESS_OK = 1;
const COUNTRY_OK = 2;
const ISP_OK = 4;

function side_tests_of(filter: CompiledFilter): number {
  return (filter.addresses ? ADDRESS_OK : 0) | (filter.countries ? COUNTRY_OK : 0) | (filter.isps ? ISP_OK : 0);
}

function side_passes(filter: CompiledFilter, side: PacketSide): number {
  let passed = 0;
  if (filter.addresses && address_in(filter.addresses, side)) passed |= ADDRESS_OK;
  if (filter.countries && country_in(filter.countries, side)) passed |= COUNTRY_OK;
  if (filter.isps && isp_in(filter.isps, side)) passed |= ISP_OK;
  return passed;
}

// `flow_part_matches` with the side tests read from what each address passed: every box needs
// one counting side that passes it.
function flow_part_passes(
  filter: CompiledFilter,
  tests: number,
  packet: Pick<FlowPacket, "srcPort" | "dstPort" | "protocol">,
  source_passed: number,
  destination_passed: number,
): boolean {
  if (!protocol_and_ports_match(filter, packet)) return false;
  const passed = (filter.side !== DESTINATION ? source_passed : 0) | (filter.side !== SOURCE ? destination_passed : 0);
  return (passed & tests) === tests;
}

// Addresses remembered at most; past it the memory starts over.
const ADDRESS_MEMO_LIMIT = 100_000;
// Lists of at most this many filters key a set of open filters by a bit per filter.
const MASKABLE_FILTERS = 30;
// Sets of open filters kept at most; past it they are made anew.
const OPEN_SETS_LIMIT = 10_000;

// The matcher of `compile_filters` split in two: the shared fields of a packet are tested once
// per flow, the size and payload boxes only for the filters whose shared part matched. Hides come
// first in `all`, so filter k is a Hide filter when k < hides.length. A class rather than
// closures: every list shares the same methods, so code optimized for one list stays valid for
// the next instead of being thrown away when the first list goes.
class FlowFilters implements FlowMatcher {
  private readonly all: CompiledFilter[];
  private readonly hide_count: number;
  private readonly show_count: number;
  private readonly tests: number[];
  private readonly side = new PacketSide(caching_ipv6_source());
  // For addresses read once each: no memory of IPv6 groups to fill.
  private readonly plain_side = new PacketSide();
  private memo = new Map<string, Uint8Array>();
  // The flows of one list mostly leave the same filters open, so each set of open filters is
  // made once: its key is a bit per filter while the list is short enough, else their indices.
  private readonly open: number[] = [];
  private checks_of = new Map<number | string, PacketChecks>();

  constructor(
    filters: readonly Filter[],
    private readonly lookups: FilterLookups,
  ) {
    const { hides, shows } = compile_enabled(filters);
    this.all = [...hides, ...shows];
    this.hide_count = hides.length;
    this.show_count = shows.length;
    this.tests = this.all.map(side_tests_of);
  }

  // How many filters the list switches on: the number of side tests `address_passes` writes.
  get size(): number {
    return this.all.length;
  }

  // Per filter, the side tests the address passes under the look-ups as they are now, written
  // from `at` on: a table of many addresses keeps these instead of the addresses' texts.
  address_passes(address: string, out: Uint8Array, at: number): void {
    const { all, tests, plain_side } = this;
    plain_side.reset(address, this.lookups);
    for (let k = 0; k < all.length; k += 1) out[at + k] = tests[k] !== 0 ? side_passes(all[k]!, plain_side) : 0;
  }

  private passed_by(address: string): Uint8Array {
    let passed = this.memo.get(address);
    if (passed === undefined) {
      const { all, tests, side } = this;
      side.reset(address, this.lookups);
      passed = new Uint8Array(all.length);
      for (let k = 0; k < all.length; k += 1) if (tests[k] !== 0) passed[k] = side_passes(all[k]!, side);
      if (this.memo.size >= ADDRESS_MEMO_LIMIT) this.memo = new Map();
      this.memo.set(address, passed);
    }
    return passed;
  }

  private checks_for(open_hides: number, shows_open: boolean): PacketChecks {
    const { all, open } = this;
    let key: number | string;
    if (all.length <= MASKABLE_FILTERS) {
      key = shows_open ? 1 << MASKABLE_FILTERS : 0;
      for (let i = 0; i < open.length; i += 1) key |= 1 << open[i]!;
    } else {
      key = `${shows_open}:${open.join(",")}`;
    }
    let checks = this.checks_of.get(key);
    if (checks === undefined) {
      const filters_at = (ks: number[]) => cheapest_first(ks.map((k) => all[k]!));
      checks = {
        hides: filters_at(open.slice(0, open_hides)),
        shows: shows_open ? filters_at(open.slice(open_hides)) : null,
      };
      if (this.checks_of.size >= OPEN_SETS_LIMIT) this.checks_of = new Map();
      this.checks_of.set(key, checks);
    }
    return checks;
  }

  flow(packet: FlowPacket): FlowVerdict {
    return this.flow_with(packet, this.passed_by(packet.src), 0, this.passed_by(packet.dst), 0);
  }

  // The flow's verdict from its protocol and ports and what its addresses passed, as
  // `address_passes` wrote it at `source_at` and `destination_at`.
  flow_with(
    packet: Pick<FlowPacket, "srcPort" | "dstPort" | "protocol">,
    source: Uint8Array,
    source_at: number,
    destination: Uint8Array,
    destination_at: number,
  ): FlowVerdict {
    const { all, tests, open, hide_count } = this;
    open.length = 0;
    for (let k = 0; k < hide_count; k += 1) {
      if (!flow_part_passes(all[k]!, tests[k]!, packet, source[source_at + k]!, destination[destination_at + k]!)) {
        continue;
      }
      if (!has_packet_part(all[k]!)) return false;
      open.push(k);
    }
    const open_hides = open.length;
    // Whether the Show filters still decide per packet: not when one matches on the shared
    // fields alone.
    let shows_open = this.show_count > 0;
    for (let k = hide_count; shows_open && k < all.length; k += 1) {
      if (!flow_part_passes(all[k]!, tests[k]!, packet, source[source_at + k]!, destination[destination_at + k]!)) {
        continue;
      }
      if (!has_packet_part(all[k]!)) shows_open = false;
      else open.push(k);
    }
    if (!shows_open) open.length = open_hides;
    else if (open.length === open_hides) return false;
    if (open.length === 0 && !shows_open) return true;
    return this.checks_for(open_hides, shows_open);
  }

  forget(): void {
    this.memo = new Map();
  }

  // The checks left for one packet, its length and head set given apart from it.
  rest(checks: PacketChecks, packet: FilterPacket, length: number, head_sets: Int32Array, at: number): boolean {
    return packet_checks_pass_with(checks, packet, length, head_sets, at);
  }
}

export type { FlowFilters };

export function compile_flow_filters(filters: readonly Filter[], lookups: FilterLookups): FlowFilters {
  return new FlowFilters(filters, lookups);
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
