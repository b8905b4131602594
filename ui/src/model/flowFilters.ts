// The filters split at the flow: what every packet of one flow (same addresses, ports and
// protocol) shares is tested once per flow, and what each address passes once per address; only
// the size and payload boxes are left for each packet.
import type { Filter } from "./filters";
import {
  address_in,
  compile_enabled,
  country_in,
  isp_in,
  port_in,
  protocol_and_ports_match,
  PacketSide,
  caching_ipv6_source,
  DESTINATION,
  SOURCE,
  type CompiledFilter,
  type FilterLookups,
  type FilterPacket,
  type FlowPacket,
} from "./filterMatch";
import { HEAD_SET_WORDS, head_may_hold, head_set_unread, hex_passes, write_head_set } from "./headSets";

function has_packet_part(filter: CompiledFilter): boolean {
  return filter.min !== null || filter.max !== null || filter.hex !== null;
}

// The boxes that read what differs from packet to packet of one flow: the size and the payload.
// The length and the head set are the packet's, kept apart from it; the set is read from the
// head when first needed, and the head is searched only when the set may hold a pattern.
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
  if (head_set_unread(head_sets, at)) write_head_set(packet.head, head_sets, at);
  return head_may_hold(filter.hex, head_sets, at) && hex_passes(filter.hex, packet.head ?? "");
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
  private port_classes: Int32Array | null = null;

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

  // The port boxes of the first MASKABLE_FILTERS filters that hold the port, a bit per filter
  // (none for no port): `flow_with` reads a port only through these boxes, so flows whose ports
  // give the same bits, and whose protocol and addresses' side tests are the same, share their
  // verdict. -1 for a longer list.
  port_class(port: number | null): number {
    const all = this.all;
    if (all.length > MASKABLE_FILTERS) return -1;
    // Kept per port number: a list's flows ask about the same few ports again and again.
    const known = port !== null && port >= 0 && port <= 0xffff && Number.isInteger(port);
    if (known) {
      this.port_classes ??= new Int32Array(0x10000).fill(-1);
      const kept = this.port_classes[port]!;
      if (kept >= 0) return kept;
    }
    let bits = 0;
    for (let k = 0; k < all.length; k += 1) {
      const ports = all[k]!.ports;
      if (ports !== null && port_in(ports, port)) bits |= 1 << k;
    }
    if (known) this.port_classes![port!] = bits;
    return bits;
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
