// The Capture view's packet rows, their flows and their verdicts under the filters; the address
// columns (trafficAddresses.ts) and the Filtered Traffic list (filteredTraffic.ts) are kept beside
// them.
//
// A poll every 150 ms appends a batch to a list that may hold a million rows, so nothing here
// walks every row on a poll: each address and each flow (addresses, ports and protocol) is given
// a small number once, a row is judged when its verdict is first needed and the verdict is kept
// until the filters, or a look-up the filters read, change; what the filters ask of an address
// is worked out once per address, and of a flow once per flow. The Filtered Traffic list grows
// by the new rows unless an address has just reached the listing threshold (then the list is
// rebuilt from the kept verdicts). When look-ups arrive, only the rows of the addresses they name
// are judged again.
import {
  ADDRESS_STATS_LIMIT,
  count_row,
  is_icmp,
  new_stats,
  type AddressStats,
  type AddressStatsMap,
} from "../../model/addressStats";
import type { FlowPacket } from "../../model/filterMatch";
import type { FlowVerdict, PacketChecks } from "../../model/flowFilters";
import { HEAD_SET_WORDS, write_head_set } from "../../model/headSets";
import type { PacketSummary } from "../../native/commands";
import { FilteredTraffic, NOT_WATCHING, type RowVerdicts } from "./filteredTraffic";
import { KEY_WIDTH, KeyNumbers } from "./keyNumbers";
import { NO_ENTRY, TrafficAddresses } from "./trafficAddresses";
import { grow_byte, grow_int, TRAFFIC_ROW_LIMIT } from "./trafficColumns";

export { TRAFFIC_ROW_LIMIT } from "./trafficColumns";

export type RowJudge = (row: PacketSummary) => boolean;

// What a flow's verdict reads besides its addresses.
export type FlowFields = Pick<FlowPacket, "srcPort" | "dstPort" | "protocol">;

// The filters split at the address and the flow. `address_passes` writes, for each of the `size`
// filters, the side tests one address passes; `flow_with` gives from those of the flow's two
// addresses and its protocol and ports the verdict every row of the flow shares (same addresses,
// ports and protocol), or the checks `rest` makes on each row, given the row's length and its
// head set at `at` in `head_sets` (see write_head_set).
export interface FlowJudge {
  readonly size: number;
  address_passes(address: string, out: Uint8Array, at: number): void;
  flow_with(
    packet: FlowFields,
    source: Uint8Array,
    source_at: number,
    destination: Uint8Array,
    destination_at: number,
  ): FlowVerdict;
  rest(checks: PacketChecks, row: PacketSummary, length: number, head_sets: Int32Array, at: number): boolean;
  // When given: a number per port such that `flow_with` gives the same verdict for ports of the
  // same number (the protocol and side tests being the same), or -1 when it cannot tell; the
  // side tests `address_passes` writes are then each below 8.
  port_class?(port: number | null): number;
}

const NO_PORT = -1;
const NO_FLOW = -1;
// Per flow in `flows`: its source and destination address ids, ports (NO_PORT for none) and
// protocol number.
// Per flow under the current filters: not judged yet, every row hidden, every row shown, or
// FLOW_OPEN + k for the checks `flow_checks[k]` left for each row.
const FLOW_UNKNOWN = 0;
const FLOW_HIDDEN = 1;
const FLOW_SHOWN = 2;
const FLOW_OPEN = 3;
// A row's verdict.
const NOT_JUDGED = 0;
const HIDDEN = 1;
const SHOWN = 2;

// Whether a row's port is a port number or none.
function is_port(port: number | null | undefined): boolean {
  return port === null || port === undefined || (Number.isInteger(port) && port >= 0 && port <= 0xffff);
}

// The most filters whose side tests, 3 bits each, key `shared`.
const SHARED_WIDTH = 10;
// What `shared_state` answers for a flow whose key does not fit.
const NOT_SHARED = -2;

export class CaptureTraffic implements RowVerdicts {
  // `row_limit` is TRAFFIC_ROW_LIMIT but in tests; a tenth of it goes at a time.
  constructor(readonly row_limit = TRAFFIC_ROW_LIMIT) {}

  rows: PacketSummary[] = [];
  // Rows dropped by the row limit since the table was last emptied.
  dropped = 0;
  // Bumped on every change, for memos that follow the table.
  version = 0;

  private addresses = new TrafficAddresses();

  // Flow numbering, kept with the rows: each row's flow, NO_FLOW until the row is first judged.
  private flow_ids = new Int32Array(0);
  private flows = new KeyNumbers();
  private protocols: string[] = [];
  private flow_fields: FlowFields = { srcPort: null, dstPort: null, protocol: "" };
  // What the size and payload boxes read of each row, kept in columns so that a pass over every
  // row reads no row unless its head set may hold a pattern. Lengths and ports are whole numbers:
  // kept as such, they reach the checks without being boxed on the way.
  private lengths = new Int32Array(0);
  private head_sets = new Int32Array(0);

  // Per row under `judge_key`: NOT_JUDGED, HIDDEN or SHOWN. A row is judged when its verdict is
  // first asked for: by Filtered Traffic once its remote address is listed, or by the statistics
  // of an address they count; most rows of a capture of mostly new addresses never are.
  private pass = new Uint8Array(0);
  private judge_key: unknown = undefined;
  private judged_by: FlowJudge | null = null;
  private row_judge: RowJudge = () => true;

  private readonly filtered = new FilteredTraffic();
  private lookups_changed = new Set<number>();
  private flow_states = new Int32Array(0);
  private flow_checks: PacketChecks[] = [];
  // The states worked out under the current filters by what decides them (see `shared_state`),
  // numbered as the flows are: a file of mostly new addresses makes a flow of nearly every row,
  // and most of them come out as others with the same ports and side tests.
  private shared = new KeyNumbers();
  private shared_states = new Int32Array(0);
  // The key `shared_state` last found missing, kept with its state by `keep_shared`.
  private readonly shared_key = new Int32Array(KEY_WIDTH);
  // Per address under the current filters: whether its side tests are known, and then, `width`
  // bytes from id * width, what it passed (see FlowJudge.address_passes).
  private address_known = new Uint8Array(0);
  private address_passes = new Uint8Array(0);
  private width = 0;

  // Changes with Filtered Traffic's content; `filtered_rebuilds` when it was made anew.
  get filtered_version(): number {
    return this.filtered.version;
  }

  get filtered_rebuilds(): number {
    return this.filtered.rebuilds;
  }

  // A capture holds a handful of protocols, so a scan of their names (the same strings, compared
  // by identity first) costs less than hashing each row's name.
  private protocol_number(protocol: string): number {
    const protocols = this.protocols;
    for (let number = 0; number < protocols.length; number += 1) if (protocols[number] === protocol) return number;
    protocols.push(protocol);
    return protocols.length - 1;
  }

  private index_rows(from: number): void {
    const size = this.rows.length;
    this.flow_ids = grow_int(this.flow_ids, size);
    this.lengths = grow_int(this.lengths, size);
    this.head_sets = grow_int(this.head_sets, size, HEAD_SET_WORDS);
    this.flow_ids.fill(NO_FLOW, from, size);
    this.addresses.index_rows(this.rows, from, this.lengths);
    this.address_known = grow_byte(this.address_known, this.addresses.size);
  }

  // The remote addresses of the rows last added (by `add_rows` or `replace_rows`), each once, in
  // the order first seen; local ones left out. Given once: the list is not kept after.
  added_remote_addresses(): string[] {
    return this.addresses.added_remote_addresses();
  }

  // The same in groups of at most `size`, as the country look-ups send them.
  added_remote_groups(size: number): string[][] {
    return this.addresses.added_remote_groups(size);
  }

  // Counts rows [from, end) in `stats` as update_address_stats does, each passing as its verdict
  // under the filters of the last `judge` says.
  count_rows(stats: AddressStatsMap, from: number, limit: number = ADDRESS_STATS_LIMIT): void {
    const { rows, head_sets } = this;
    const { remote_ids, other_ids, local } = this.addresses;
    const texts = this.addresses.numbers.texts;
    const address_count = this.addresses.size;
    // A small batch looks its rows' entries up in the map; a large one once per address.
    const large = (rows.length - from) * 4 >= address_count;
    // Counting into an empty map (a file opened, a table replaced), every entry the map will hold
    // is made here and kept in `entry_index`: an address not found there has none, and the map
    // need not be asked. A file of mostly new addresses would otherwise ask it once per address
    // after it is full. Nor is such an address marked: once the map is full, that its index is
    // still 0 says as much, and marking most of a million addresses would write the whole index.
    // For the same reason the index then covers only the addresses up to the highest that has an
    // entry, grown as they come: those numbered after the map is full never get one, and an index
    // of them all would be four bytes per address of fresh memory for nothing.
    const own_map = large && stats.size === 0;
    let entry_index = large ? new Int32Array(own_map ? Math.min(address_count, 1024) : address_count) : null;
    const entries: AddressStats[] = [];
    // In a large batch, per flow whether one of its rows was counted: the others add the same
    // protocol and ports to the same entry (a flow has one remote end), so they need not be
    // collected again. Flows numbered during the batch are numbered on from the flows' count.
    const flow_counted = entry_index !== null ? new Uint8Array(this.flows.count + rows.length - from) : null;
    for (let i = from; i < rows.length; i += 1) {
      const remote = remote_ids[i]!;
      const index = entry_index === null || remote >= entry_index.length ? 0 : entry_index[remote]!;
      // An address known to have no entry is passed over without reading its row: once this
      // map is full, most rows of a file of mostly new addresses.
      if (index === NO_ENTRY) continue;
      if (index === 0 && own_map && stats.size >= limit) continue;
      const row = rows[i]!;
      if (is_icmp(row.protocol)) continue;
      let entry: AddressStats | undefined;
      if (index === 0) {
        const address = texts[remote]!;
        entry = own_map ? undefined : stats.get(address);
        if (entry === undefined && stats.size < limit) {
          entry = new_stats(address, row.time);
          stats.set(address, entry);
        }
        if (entry_index !== null) {
          if (entry === undefined) {
            if (!own_map) entry_index[remote] = NO_ENTRY;
          } else {
            if (remote >= entry_index.length)
              entry_index = grow_int(entry_index, Math.min(2 * remote + 1, address_count));
            entries.push(entry);
            entry_index[remote] = entries.length;
          }
        }
      } else if (index !== NO_ENTRY) {
        entry = entries[index - 1];
      }
      if (entry === undefined) continue;
      // The rows of addresses with statistics are those Filtered Traffic may show: their payloads
      // are read now, while the row is at hand. The others' are read when a payload box asks for
      // them (see head_set_unread): most rows of a file of mostly new addresses never are.
      write_head_set(row.head, head_sets, i * HEAD_SET_WORDS);
      // The source is local when the remote end is the destination, or is itself local.
      const outbound = other_ids[i]! < 0 || local[remote] === 1;
      const passed = this.verdict_at(i) === SHOWN;
      // Read after the verdict, which numbers the row's flow when the filters are split by flow.
      // Rows of one flow hold the same ports when these are port numbers or none (the key keeps
      // no other values apart), so only such rows are left out.
      const flow =
        flow_counted === null || !is_port(row.srcPort) || !is_port(row.dstPort) ? NO_FLOW : this.flow_ids[i]!;
      let collect = true;
      if (flow !== NO_FLOW) {
        if (flow_counted![flow] === 1) collect = false;
        else flow_counted![flow] = 1;
      }
      // One call for every row: the engines inline a call where it is made, and three places
      // calling it took more of their budget than this loop has, so none of it was.
      count_row(entry, row, outbound, passed, collect);
    }
    this.addresses.keep_entries(entry_index, entries, stats, own_map);
  }

  // Row i's flow, numbered when first asked for.
  private flow_of_row(i: number): number {
    let flow = this.flow_ids[i]!;
    if (flow === NO_FLOW) {
      const remote = this.addresses.remote_ids[i]!;
      const other = this.addresses.other_ids[i]!;
      const row = this.rows[i]!;
      flow = this.flow_id(
        other >= 0 ? remote : ~other,
        other >= 0 ? other : remote,
        row.srcPort ?? NO_PORT,
        row.dstPort ?? NO_PORT,
        this.protocol_number(row.protocol),
      );
      this.flow_ids[i] = flow;
    }
    return flow;
  }

  private flow_id(
    source: number,
    destination: number,
    source_port: number,
    destination_port: number,
    protocol: number,
  ): number {
    const id = this.flows.number(source, destination, source_port, destination_port, protocol);
    this.flow_states = grow_int(this.flow_states, this.flows.count);
    return id;
  }

  // Forgets every flow, so that flows of dropped rows do not pile up on a capture that runs for
  // hours; the rows' flows are numbered again as they are judged.
  private renumber_flows(): void {
    this.flows = new KeyNumbers();
    this.flow_ids.fill(NO_FLOW, 0, this.rows.length);
    this.forget_flows();
  }

  // Starts over with these rows, their listing still to be read (see `settle`).
  private load(rows: PacketSummary[]): void {
    this.rows = rows;
    this.addresses = new TrafficAddresses();
    this.filtered.reset();
    this.address_known = new Uint8Array(0);
    this.flow_ids = new Int32Array(0);
    this.flows = new KeyNumbers();
    this.lengths = new Int32Array(0);
    this.head_sets = new Int32Array(0);
    this.index_rows(0);
    this.pass = new Uint8Array(0);
    this.judge_key = undefined;
    this.lookups_changed.clear();
    this.forget_flows();
    this.version += 1;
  }

  // Starts over with these rows (a new capture, an opened file, a clear or a deleted address).
  private reset(rows: PacketSummary[], stats: AddressStatsMap): void {
    this.load(rows);
    this.addresses.forget_added();
    this.settle(stats, 0);
  }

  replace(rows: PacketSummary[], stats: AddressStatsMap): void {
    this.dropped = 0;
    this.reset(rows, stats);
  }

  // `replace` in two steps, so that the rows' verdicts (`judge`) can be counted in the
  // statistics before their listing is read: the rows, then `settle(stats, 0)`.
  replace_rows(rows: PacketSummary[]): void {
    this.dropped = 0;
    this.load(rows);
  }

  clear(stats: AddressStatsMap): void {
    this.replace([], stats);
  }

  // Removes every row to or from the address.
  remove_address(address: string, stats: AddressStatsMap): void {
    this.reset(
      this.rows.filter((row) => row.src !== address && row.dst !== address),
      stats,
    );
  }

  // Appends a batch whose statistics are already counted in `stats`.
  append(batch: readonly PacketSummary[], stats: AddressStatsMap): void {
    if (batch.length === 0) return;
    const from = this.rows.length;
    this.add_rows(batch);
    this.settle(stats, from);
  }

  // `append` in two steps, as `replace_rows`: the rows, then `settle(stats, from)` with `from`
  // the number of rows before them.
  add_rows(batch: readonly PacketSummary[]): void {
    const from = this.rows.length;
    for (const row of batch) this.rows.push(row);
    this.index_rows(from);
  }

  // Reads the listing of the remote addresses of rows [from, end) from `stats`, then keeps the
  // table under its limit.
  settle(stats: AddressStatsMap, from: number): void {
    if (this.addresses.update_qualified(stats, from, this.rows.length)) this.filtered.stale = true;
    const limit = this.row_limit;
    if (this.rows.length > limit) this.drop_oldest(this.rows.length - limit + Math.ceil(limit / 10));
    this.version += 1;
  }

  // Drops the oldest rows; the kept rows keep their addresses and verdicts, so nothing is judged
  // again, and Filtered Traffic is rebuilt from the kept verdicts.
  private drop_oldest(cut: number): void {
    this.addresses.drop_oldest(cut, this.rows.length - cut);
    this.rows = this.rows.slice(cut);
    this.flow_ids.copyWithin(0, cut, cut + this.rows.length);
    this.lengths.copyWithin(0, cut, cut + this.rows.length);
    this.head_sets.copyWithin(0, cut * HEAD_SET_WORDS, (cut + this.rows.length) * HEAD_SET_WORDS);
    // The places of rows to come are left unread (see head_set_unread).
    this.head_sets.fill(0, this.rows.length * HEAD_SET_WORDS);
    // The verdicts column grows as rows are judged, so it may end before the rows do: the places
    // it had none for are not judged, whatever the copy left there.
    const judged_end = Math.min(this.rows.length, Math.max(0, this.pass.length - cut));
    this.pass.copyWithin(0, cut, cut + this.rows.length);
    this.pass.fill(NOT_JUDGED, judged_end);
    if (this.flows.count > this.rows.length) this.renumber_flows();
    this.filtered.stale = true;
    this.dropped += cut;
  }

  // Look-ups (countries or details) changed for these addresses: their rows are judged again
  // when the filters read look-ups.
  note_lookups(addresses: Iterable<string>): void {
    for (const address of addresses) {
      const id = this.addresses.find(address);
      if (id >= 0) this.lookups_changed.add(id);
    }
  }

  private forget_flows(): void {
    this.flow_states = new Int32Array(this.flows.count);
    this.flow_checks = [];
    this.shared = new KeyNumbers();
    this.shared_states = new Int32Array(0);
  }

  // What the address passed, worked out when not known yet; returns where it is kept. Kept
  // small: it is inlined, with the flow's numbering, into every pass that judges rows.
  private address_at(id: number, flow_judge: FlowJudge): number {
    if (!this.address_known[id]) this.judge_address(id, flow_judge);
    return id * this.width;
  }

  // Works out what the address passed. The column grows to the highest address judged, not to
  // every address: once the statistics are full, a file of mostly new addresses judges none of
  // those that come after, and a column for all of them would be ten bytes per address of fresh
  // memory for nothing.
  private judge_address(id: number, flow_judge: FlowJudge): void {
    this.address_known[id] = 1;
    const width = this.width;
    const at = id * width;
    if (at + width > this.address_passes.length) this.address_passes = grow_byte(this.address_passes, id + 1, width);
    flow_judge.address_passes(this.addresses.numbers.texts[id]!, this.address_passes, at);
  }

  // The flow's state under the current filters, worked out from its columns when not known yet.
  private flow_state(flow: number, flow_judge: FlowJudge): number {
    let state = this.flow_states[flow]!;
    if (state === FLOW_UNKNOWN) {
      const keys = this.flows.keys;
      const at = flow * KEY_WIDTH;
      const source_at = this.address_at(keys[at]!, flow_judge);
      const destination_at = this.address_at(keys[at + 1]!, flow_judge);
      const fields = this.flow_fields;
      const source_port = keys[at + 2]!;
      const destination_port = keys[at + 3]!;
      fields.srcPort = source_port === NO_PORT ? null : source_port;
      fields.dstPort = destination_port === NO_PORT ? null : destination_port;
      fields.protocol = this.protocols[keys[at + 4]!]!;
      const shared = this.shared_state(flow_judge, source_at, destination_at, keys[at + 4]!);
      if (shared >= 0) {
        state = this.shared_states[shared]!;
      } else {
        const passes = this.address_passes;
        const verdict = flow_judge.flow_with(fields, passes, source_at, passes, destination_at);
        if (typeof verdict === "boolean") {
          state = verdict ? FLOW_SHOWN : FLOW_HIDDEN;
        } else {
          state = FLOW_OPEN + this.flow_checks.length;
          this.flow_checks.push(verdict);
        }
        if (shared !== NOT_SHARED) this.keep_shared(state);
      }
      this.flow_states[flow] = state;
    }
    return state;
  }

  // The number of the shared state for the flow being worked out, its ports in `flow_fields`:
  // keyed by what the flow's verdict depends on, the side tests its addresses passed (3 bits per
  // filter), its ports' classes and its protocol. -1 when that key has no state yet (it is kept
  // for `keep_shared`), NOT_SHARED when these do not fit the key.
  private shared_state(flow_judge: FlowJudge, source_at: number, destination_at: number, protocol: number): number {
    const width = this.width;
    if (flow_judge.port_class === undefined || width > SHARED_WIDTH) return NOT_SHARED;
    const fields = this.flow_fields;
    const source_class = flow_judge.port_class(fields.srcPort);
    const destination_class = flow_judge.port_class(fields.dstPort);
    if (source_class < 0 || destination_class < 0) return NOT_SHARED;
    const passes = this.address_passes;
    let source = 0;
    let destination = 0;
    for (let k = 0; k < width; k += 1) {
      const a = passes[source_at + k]!;
      const b = passes[destination_at + k]!;
      if ((a | b) > 7) return NOT_SHARED;
      source = (source << 3) | a;
      destination = (destination << 3) | b;
    }
    const id = this.shared.find(source, destination, source_class, destination_class, protocol);
    if (id < 0) {
      const key = this.shared_key;
      key[0] = source;
      key[1] = destination;
      key[2] = source_class;
      key[3] = destination_class;
      key[4] = protocol;
    }
    return id;
  }

  private keep_shared(state: number): void {
    const key = this.shared_key;
    const id = this.shared.add(key[0]!, key[1]!, key[2]!, key[3]!, key[4]!);
    this.shared_states = grow_int(this.shared_states, this.shared.count);
    this.shared_states[id] = state;
  }

  // Row i's verdict; the one step of every pass, cold or not.
  private verdict(i: number, judge: RowJudge, flow_judge: FlowJudge | null): number {
    if (flow_judge === null) return judge(this.rows[i]!) ? SHOWN : HIDDEN;
    const state = this.flow_state(this.flow_of_row(i), flow_judge);
    if (state >= FLOW_OPEN) {
      const checks = this.flow_checks[state - FLOW_OPEN]!;
      return flow_judge.rest(checks, this.rows[i]!, this.lengths[i]!, this.head_sets, i * HEAD_SET_WORDS)
        ? SHOWN
        : HIDDEN;
    }
    return state === FLOW_SHOWN ? SHOWN : HIDDEN;
  }

  // Row i's verdict under the filters of the last `judge`, worked out when not known yet.
  private verdict_at(i: number): number {
    let known = this.pass[i]!;
    if (known === NOT_JUDGED) {
      known = this.verdict(i, this.row_judge, this.judged_by);
      this.pass[i] = known;
    }
    return known;
  }

  // Whether row i passes the filters of the last `judge` (valid until the table next changes).
  passes(i: number): boolean {
    return this.verdict_at(i) === SHOWN;
  }

  // Forgets what every address passed; the next pass works it out again for `width` filters.
  private forget_addresses(width: number): void {
    if (width !== this.width || this.address_passes.length > 2 * this.addresses.size * width + 1024) {
      this.address_passes = new Uint8Array(0);
    }
    this.width = width;
    this.address_known.fill(0);
  }

  // Makes these the filters `passes` reads. Rows judged before under the same `filters_key`
  // keep their verdicts unless look-ups the filters read changed for one of their addresses:
  // rows of listed addresses are then judged again at once (Filtered Traffic is rebuilt only
  // when one of those changes), the others when next asked.
  judge(judge: RowJudge, filters_key: unknown, reads_lookups: boolean, flow_judge: FlowJudge | null = null): void {
    const size = this.rows.length;
    this.pass = grow_byte(this.pass, size);
    this.flow_states = grow_int(this.flow_states, this.flows.count);
    this.row_judge = judge;
    if (filters_key !== this.judge_key || flow_judge !== this.judged_by) {
      this.judge_key = filters_key;
      this.judged_by = flow_judge;
      this.pass.fill(NOT_JUDGED);
      this.filtered.stale = true;
      this.forget_flows();
      this.forget_addresses(flow_judge?.size ?? 0);
    }
    if (reads_lookups && this.lookups_changed.size > 0) this.judge_again(judge, flow_judge);
    this.lookups_changed.clear();
  }

  // Judges again the kept verdicts that look-ups of the addresses in `lookups_changed` may have
  // changed. A row keeps its verdict when its flow comes out as before: shown or hidden as a
  // whole, or left to the same checks (the flow judge hands out one object per set of checks).
  // Whether it does is worked out once per flow, so that the pass over the rows reads no more
  // than each row's verdict and flow.
  private judge_again(judge: RowJudge, flow_judge: FlowJudge | null): void {
    const states_before = this.flow_states;
    const checks_before = this.flow_checks;
    this.forget_flows();
    const marked = new Uint8Array(this.addresses.size);
    // With flows, a row's verdict reads the look-ups only through what its addresses passed: an
    // address that passes the same as before is not marked, and its flows keep their verdicts.
    // Most addresses a batch of look-ups names pass the same (their country is in no box). That
    // is worked out now only for listed addresses: the rows of the others are not kept judged
    // (see below), so such an address is marked and forgotten, and worked out again when a row
    // of a listed address needs it. A file of mostly new addresses names thousands of those.
    const { width, address_passes, address_known } = this;
    const { qualified } = this.addresses;
    const before = new Uint8Array(width);
    for (const id of this.lookups_changed) {
      if (flow_judge !== null && address_known[id] === 1 && qualified[id] === 1) {
        const at = id * width;
        for (let k = 0; k < width; k += 1) before[k] = address_passes[at + k]!;
        flow_judge.address_passes(this.addresses.numbers.texts[id]!, address_passes, at);
        let same = true;
        for (let k = 0; k < width; k += 1) if (address_passes[at + k] !== before[k]) same = false;
        if (same) continue;
      } else {
        address_known[id] = 0;
      }
      marked[id] = 1;
    }
    // Per flow: 1 when it has a marked address and may not come out as before.
    const redo = new Uint8Array(this.flows.count);
    if (flow_judge !== null) {
      const keys = this.flows.keys;
      for (let flow = 0; flow < this.flows.count; flow += 1) {
        const at = flow * KEY_WIDTH;
        if (!(marked[keys[at]!] || marked[keys[at + 1]!])) continue;
        const before = states_before[flow]!;
        // A flow of an address forgotten above is judged again row by row, not worked out here.
        if (before === FLOW_UNKNOWN || address_known[keys[at]!] === 0 || address_known[keys[at + 1]!] === 0) {
          redo[flow] = 1;
          continue;
        }
        const after = this.flow_state(flow, flow_judge);
        const same =
          before < FLOW_OPEN || after < FLOW_OPEN
            ? before === after
            : checks_before[before - FLOW_OPEN] === this.flow_checks[after - FLOW_OPEN];
        if (!same) redo[flow] = 1;
      }
    }
    const { pass, flow_ids } = this;
    const { remote_ids, other_ids } = this.addresses;
    for (let i = 0; i < this.rows.length; i += 1) {
      if (pass[i] === NOT_JUDGED) continue;
      const remote = remote_ids[i]!;
      const flow = flow_judge === null ? NO_FLOW : flow_ids[i]!;
      if (flow !== NO_FLOW) {
        if (redo[flow] === 0) continue;
      } else {
        // Judged before its flow was numbered again (see `renumber_flows`), or without flows.
        const other = other_ids[i]!;
        if (!(marked[remote] || marked[other >= 0 ? other : ~other])) continue;
      }
      if (!qualified[remote]) {
        pass[i] = NOT_JUDGED;
        continue;
      }
      // A flow worked out above as shown or hidden as a whole gives its rows their verdict here:
      // a batch of countries may move a good share of the table's flows, and a call per row
      // costs more than the verdict.
      const state = flow === NO_FLOW ? FLOW_UNKNOWN : this.flow_states[flow]!;
      const verdict =
        state === FLOW_SHOWN ? SHOWN : state === FLOW_HIDDEN ? HIDDEN : this.verdict(i, judge, flow_judge);
      if (verdict !== pass[i]) {
        pass[i] = verdict;
        this.filtered.stale = true;
      }
    }
  }

  // Judges the rows of [0, size) marked 1 in `marked`, leaves the mark on those that pass and
  // clears it on the others; returns how many pass.
  keep_passing(marked: Uint8Array, size: number): number {
    const { rows, pass, flow_ids, lengths, head_sets } = this;
    const flow_judge = this.judged_by;
    let count = 0;
    for (let i = 0; i < size; i += 1) {
      if (marked[i] === 0) continue;
      let verdict = pass[i]!;
      if (verdict === NOT_JUDGED) {
        // What `verdict_at` does, written out for a row whose flow is numbered and judged (all
        // but the first row of each flow after a new list): the calls it makes cost more than
        // the verdict itself, and this loop makes one per row.
        const flow = flow_judge === null ? NO_FLOW : flow_ids[i]!;
        const state = flow === NO_FLOW ? FLOW_UNKNOWN : this.flow_states[flow]!;
        if (state === FLOW_UNKNOWN) {
          verdict = this.verdict_at(i);
        } else {
          if (state === FLOW_SHOWN) verdict = SHOWN;
          else if (state === FLOW_HIDDEN) verdict = HIDDEN;
          else {
            const checks = this.flow_checks[state - FLOW_OPEN]!;
            const shown = flow_judge!.rest(checks, rows[i]!, lengths[i]!, head_sets, i * HEAD_SET_WORDS);
            verdict = shown ? SHOWN : HIDDEN;
          }
          pass[i] = verdict;
        }
      }
      if (verdict === SHOWN) count += 1;
      else marked[i] = 0;
    }
    return count;
  }

  // Rows that pass the filters, whose remote address is not local and reaches the listing
  // threshold, in arrival order; and the passing rows to or from a `watching` address, a device
  // of the own network the user watches, whose traffic with this computer has no remote address.
  // `filters_key` changes with the filter list; `reads_lookups` says whether the filters ask for
  // countries or network operators. The array is kept and grown: `filtered_version` changes with
  // its content, `filtered_rebuilds` when it was made anew. `flow_judge`, when given, is the same
  // filters split at the address and the flow, so that the rows of one flow, and the flows of one
  // address, share the work of what they have in common.
  filtered_traffic(
    judge: RowJudge,
    filters_key: unknown,
    reads_lookups: boolean,
    flow_judge: FlowJudge | null = null,
    watching: ReadonlySet<string> = NOT_WATCHING,
  ): readonly PacketSummary[] {
    this.judge(judge, filters_key, reads_lookups, flow_judge);
    return this.filtered.read(this.rows, this.addresses, this, watching);
  }

  // Whether the address is the remote end of at least one row of the table.
  has_rows(address: string): boolean {
    return this.addresses.has_rows(address);
  }

  // Whether the address is the remote end of at least one row of the last Filtered Traffic.
  has_filtered_rows(address: string): boolean {
    return this.filtered.has_rows_of(this.addresses.find(address));
  }
}
