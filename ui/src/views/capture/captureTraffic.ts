// The Capture view's packet rows and the Filtered Traffic list drawn from them.
//
// A poll every 150 ms appends a batch to a list that may hold a million rows, so nothing here
// walks every row on a poll: each row's remote and other address is given a small number once,
// the filter verdict of a row is kept until the filters, or a look-up the filters read, change,
// and the Filtered Traffic list grows by the new rows unless an address has just reached the
// listing threshold (then the list is rebuilt from the kept verdicts, without judging rows
// again). When look-ups arrive, only the rows of the addresses they name are judged again.
import { is_listed, remote_address, type AddressStatsMap } from "../../model/addressStats";
import { is_local_address } from "../../model/address";
import {
  HEAD_SET_WORDS,
  write_head_set,
  type FlowPacket,
  type FlowVerdict,
  type PacketChecks,
} from "../../model/filterMatch";
import type { PacketSummary } from "../../native/commands";

// The most rows the table keeps: at about 300 bytes a row this bounds the page near 300 MB on a
// capture that runs for hours. Older rows go in steps of a tenth, so trimming is rare.
export const TRAFFIC_ROW_LIMIT = 1_000_000;
const TRIM_STEP = TRAFFIC_ROW_LIMIT / 10;

export type RowJudge = (row: PacketSummary) => boolean;

// The filters split at the flow: `flow` gives the verdict every row of the row's flow shares (same
// addresses, ports and protocol), or the checks `rest` makes on each row, given the row's length
// and its head set at `at` in `head_sets` (see write_head_set). `forget` drops what `flow`
// remembered of the look-ups.
export interface FlowJudge {
  flow(packet: FlowPacket): FlowVerdict;
  rest(checks: PacketChecks, row: PacketSummary, length: number, head_sets: Int32Array, at: number): boolean;
  forget(): void;
}

const NOT_WATCHING: ReadonlySet<string> = new Set();

// The most flows numbered; rows of further flows are judged one by one.
const FLOW_LIMIT = 200_000;
const NO_FLOW = -1;
const NO_PORT = -1;
// Per flow under the current filters: not judged yet, every row hidden, every row shown, or
// FLOW_OPEN + k for the checks `flow_checks[k]` left for each row.
const FLOW_UNKNOWN = 0;
const FLOW_HIDDEN = 1;
const FLOW_SHOWN = 2;
const FLOW_OPEN = 3;

function flow_text(row: PacketSummary): string {
  return `${row.src} ${row.dst} ${row.srcPort} ${row.dstPort} ${row.protocol}`;
}

type Ints = Int32Array<ArrayBuffer>;
type Bytes = Uint8Array<ArrayBuffer>;

// Columns grow by doubling with a quarter to spare, but not past what the row limit lets the
// table hold while they fit in it: a table just under the limit would otherwise double every
// column for one more batch, and each large allocation may cost a full collection.
const COLUMN_CAP = TRAFFIC_ROW_LIMIT + TRIM_STEP;

function capacity_for(current: number, size: number): number {
  const wanted = Math.max(current * 2, Math.ceil(size * 1.25), 1024);
  return Math.max(size, size <= COLUMN_CAP ? Math.min(wanted, COLUMN_CAP) : wanted);
}

// `width` numbers per entry.
function grow_int(array: Ints, size: number, width = 1): Ints {
  if (array.length >= size * width) return array;
  const next = new Int32Array(capacity_for(array.length / width, size) * width);
  next.set(array);
  return next;
}

function grow_byte(array: Bytes, size: number): Bytes {
  if (array.length >= size) return array;
  const next = new Uint8Array(capacity_for(array.length, size));
  next.set(array);
  return next;
}

export class CaptureTraffic {
  rows: PacketSummary[] = [];
  // Rows dropped by the row limit since the table was last emptied.
  dropped = 0;
  // Bumped on every change, for memos that follow the table.
  version = 0;

  // Address numbering: per row the remote and the other end; per address its text, whether it is
  // local, whether its statistics reach the listing threshold, and its rows in the table.
  private remote_ids = new Int32Array(0);
  private other_ids = new Int32Array(0);
  private id_of = new Map<string, number>();
  private addresses: string[] = [];
  private local = new Uint8Array(0);
  private qualified = new Uint8Array(0);
  private row_counts = new Int32Array(0);

  // Flow numbering, kept with the rows: each row's flow, or NO_FLOW past the limit. Per flow,
  // what it is: its address ids, ports (NO_PORT for none) and protocol, read when the flow is
  // judged instead of a row that may lie anywhere in memory.
  private flow_ids = new Int32Array(0);
  private flow_id_of = new Map<string, number>();
  private flow_sources = new Int32Array(0);
  private flow_destinations = new Int32Array(0);
  private flow_source_ports = new Int32Array(0);
  private flow_destination_ports = new Int32Array(0);
  private flow_protocols: string[] = [];
  private flow_packet: FlowPacket = { src: "", dst: "", srcPort: null, dstPort: null, protocol: "" };
  // What the size and payload boxes read of each row, kept in columns so that a pass over every
  // row reads no row unless its head set may hold a pattern. Lengths and ports are whole numbers:
  // kept as such, they reach the checks without being boxed on the way.
  private lengths = new Int32Array(0);
  private head_sets = new Int32Array(0);

  // Filter verdicts of rows [0, judged) under `judge_key`.
  private pass = new Uint8Array(0);
  private judged = 0;
  private judge_key: unknown = undefined;

  // Filtered Traffic over rows [0, filtered_upto).
  private filtered: PacketSummary[] = [];
  private filtered_upto = 0;
  private filtered_counts = new Int32Array(0);
  private filtered_stale = true;
  private lookups_changed = new Set<number>();
  // Look-ups changed for some address, in the table or not, since the last pass.
  private lookups_noted = false;
  private flow_states = new Int32Array(0);
  private flow_checks: PacketChecks[] = [];
  filtered_version = 0;
  filtered_rebuilds = 0;
  // Watched devices of the own network (see `filtered_traffic`): per address whether it is one,
  // worked out up to `watch_marked` addresses for the set `watching`.
  private watching: ReadonlySet<string> = new Set();
  private watched = new Uint8Array(0);
  private watch_marked = 0;

  private address_id(address: string): number {
    let id = this.id_of.get(address);
    if (id === undefined) {
      id = this.addresses.length;
      this.id_of.set(address, id);
      this.addresses.push(address);
      const size = id + 1;
      this.local = grow_byte(this.local, size);
      this.qualified = grow_byte(this.qualified, size);
      this.row_counts = grow_int(this.row_counts, size);
      this.filtered_counts = grow_int(this.filtered_counts, size);
      this.local[id] = is_local_address(address) ? 1 : 0;
    }
    return id;
  }

  private index_rows(from: number): void {
    const size = this.rows.length;
    this.remote_ids = grow_int(this.remote_ids, size);
    this.other_ids = grow_int(this.other_ids, size);
    this.flow_ids = grow_int(this.flow_ids, size);
    this.lengths = grow_int(this.lengths, size);
    this.head_sets = grow_int(this.head_sets, size, HEAD_SET_WORDS);
    for (let i = from; i < size; i += 1) {
      const row = this.rows[i]!;
      this.lengths[i] = row.length;
      write_head_set(row.head, this.head_sets, i * HEAD_SET_WORDS);
      const remote = remote_address(row);
      const remote_id = this.address_id(remote);
      const other_id = this.address_id(remote === row.src ? row.dst : row.src);
      this.remote_ids[i] = remote_id;
      this.other_ids[i] = other_id;
      this.row_counts[remote_id]! += 1;
      const source_id = remote === row.src ? remote_id : other_id;
      this.flow_ids[i] = this.flow_id(row, source_id, source_id === remote_id ? other_id : remote_id);
    }
  }

  private flow_id(row: PacketSummary, source_id: number, destination_id: number): number {
    const text = flow_text(row);
    let id = this.flow_id_of.get(text);
    if (id === undefined) {
      if (this.flow_id_of.size >= FLOW_LIMIT) return NO_FLOW;
      id = this.flow_id_of.size;
      this.flow_id_of.set(text, id);
      const size = id + 1;
      this.flow_sources = grow_int(this.flow_sources, size);
      this.flow_destinations = grow_int(this.flow_destinations, size);
      this.flow_source_ports = grow_int(this.flow_source_ports, size);
      this.flow_destination_ports = grow_int(this.flow_destination_ports, size);
      this.flow_sources[id] = source_id;
      this.flow_destinations[id] = destination_id;
      this.flow_source_ports[id] = row.srcPort ?? NO_PORT;
      this.flow_destination_ports[id] = row.dstPort ?? NO_PORT;
      this.flow_protocols.push(row.protocol);
    }
    return id;
  }

  // The flow as the flow judge reads it, in one record used again for every flow.
  private flow_of(flow: number): FlowPacket {
    const packet = this.flow_packet;
    const source_port = this.flow_source_ports[flow]!;
    const destination_port = this.flow_destination_ports[flow]!;
    packet.src = this.addresses[this.flow_sources[flow]!]!;
    packet.dst = this.addresses[this.flow_destinations[flow]!]!;
    packet.srcPort = source_port === NO_PORT ? null : source_port;
    packet.dstPort = destination_port === NO_PORT ? null : destination_port;
    packet.protocol = this.flow_protocols[flow]!;
    return packet;
  }

  // Marks addresses that now reach the listing threshold; true when one newly did.
  private update_qualified(stats: AddressStatsMap, ids: Iterable<number>): boolean {
    let changed = false;
    for (const id of ids) {
      if (this.qualified[id] || this.local[id]) continue;
      const entry = stats.get(this.addresses[id]!);
      if (entry && is_listed(entry)) {
        this.qualified[id] = 1;
        changed = true;
      }
    }
    return changed;
  }

  // Starts over with these rows (a new capture, an opened file, a clear or a deleted address).
  private reset(rows: PacketSummary[], stats: AddressStatsMap): void {
    this.rows = rows;
    this.id_of = new Map();
    this.addresses = [];
    this.local = new Uint8Array(0);
    this.qualified = new Uint8Array(0);
    this.watch_marked = 0;
    this.row_counts = new Int32Array(0);
    this.filtered_counts = new Int32Array(0);
    this.remote_ids = new Int32Array(0);
    this.other_ids = new Int32Array(0);
    this.flow_ids = new Int32Array(0);
    this.flow_id_of = new Map();
    this.flow_sources = new Int32Array(0);
    this.flow_destinations = new Int32Array(0);
    this.flow_source_ports = new Int32Array(0);
    this.flow_destination_ports = new Int32Array(0);
    this.flow_protocols = [];
    this.lengths = new Int32Array(0);
    this.head_sets = new Int32Array(0);
    this.index_rows(0);
    this.update_qualified(stats, this.addresses.keys());
    this.judged = 0;
    this.judge_key = undefined;
    this.lookups_changed.clear();
    this.forget_flows();
    this.filtered_stale = true;
    this.version += 1;
  }

  replace(rows: PacketSummary[], stats: AddressStatsMap): void {
    this.dropped = 0;
    this.reset(rows, stats);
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
    for (const row of batch) this.rows.push(row);
    this.index_rows(from);
    const touched = new Set<number>();
    for (let i = from; i < this.rows.length; i += 1) touched.add(this.remote_ids[i]!);
    if (this.update_qualified(stats, touched)) this.filtered_stale = true;
    if (this.rows.length > TRAFFIC_ROW_LIMIT) this.drop_oldest(this.rows.length - TRAFFIC_ROW_LIMIT + TRIM_STEP);
    this.version += 1;
  }

  // Drops the oldest rows; the kept rows keep their addresses and verdicts, so nothing is judged
  // again, and Filtered Traffic is rebuilt from the kept verdicts.
  private drop_oldest(cut: number): void {
    for (let i = 0; i < cut; i += 1) this.row_counts[this.remote_ids[i]!]! -= 1;
    this.rows = this.rows.slice(cut);
    this.remote_ids.copyWithin(0, cut, cut + this.rows.length);
    this.other_ids.copyWithin(0, cut, cut + this.rows.length);
    this.flow_ids.copyWithin(0, cut, cut + this.rows.length);
    this.lengths.copyWithin(0, cut, cut + this.rows.length);
    this.head_sets.copyWithin(0, cut * HEAD_SET_WORDS, (cut + this.rows.length) * HEAD_SET_WORDS);
    const judged = Math.max(0, this.judged - cut);
    this.pass.copyWithin(0, cut, cut + judged);
    this.judged = judged;
    this.filtered_stale = true;
    this.dropped += cut;
  }

  // Look-ups (countries or details) changed for these addresses: their rows are judged again
  // when the filters read look-ups.
  note_lookups(addresses: Iterable<string>): void {
    this.lookups_noted = true;
    for (const address of addresses) {
      const id = this.id_of.get(address);
      if (id !== undefined) this.lookups_changed.add(id);
    }
  }

  private forget_flows(): void {
    this.flow_states = new Int32Array(this.flow_id_of.size);
    this.flow_checks = [];
  }

  // The flow's state under the current filters, worked out from its columns when not known yet.
  private flow_state(flow: number, flow_judge: FlowJudge): number {
    let state = this.flow_states[flow]!;
    if (state === FLOW_UNKNOWN) {
      const verdict = flow_judge.flow(this.flow_of(flow));
      if (typeof verdict === "boolean") {
        state = verdict ? FLOW_SHOWN : FLOW_HIDDEN;
      } else {
        state = FLOW_OPEN + this.flow_checks.length;
        this.flow_checks.push(verdict);
      }
      this.flow_states[flow] = state;
    }
    return state;
  }

  // Row i's verdict, 1 when it passes; the one step of every pass, cold or not.
  private verdict(i: number, judge: RowJudge, flow_judge: FlowJudge | null): number {
    const row = this.rows[i]!;
    const flow = this.flow_ids[i]!;
    if (flow_judge === null || flow === NO_FLOW) return judge(row) ? 1 : 0;
    const state = this.flow_state(flow, flow_judge);
    if (state >= FLOW_OPEN) {
      const checks = this.flow_checks[state - FLOW_OPEN]!;
      return flow_judge.rest(checks, row, this.lengths[i]!, this.head_sets, i * HEAD_SET_WORDS) ? 1 : 0;
    }
    return state === FLOW_SHOWN ? 1 : 0;
  }

  private judge_rows(
    judge: RowJudge,
    filters_key: unknown,
    reads_lookups: boolean,
    flow_judge: FlowJudge | null,
  ): void {
    const size = this.rows.length;
    this.pass = grow_byte(this.pass, size);
    this.flow_states = grow_int(this.flow_states, this.flow_id_of.size);
    if (this.lookups_noted || filters_key !== this.judge_key) flow_judge?.forget();
    this.lookups_noted = false;
    if (filters_key !== this.judge_key) {
      this.judged = 0;
      this.judge_key = filters_key;
      this.filtered_stale = true;
      this.forget_flows();
    } else if (reads_lookups && this.lookups_changed.size > 0) {
      this.forget_flows();
      const marked = new Uint8Array(this.addresses.length);
      for (const id of this.lookups_changed) marked[id] = 1;
      for (let i = 0; i < this.judged; i += 1) {
        if (marked[this.remote_ids[i]!] || marked[this.other_ids[i]!]) {
          const verdict = this.verdict(i, judge, flow_judge);
          if (verdict !== this.pass[i]) {
            this.pass[i] = verdict;
            this.filtered_stale = true;
          }
        }
      }
    }
    this.lookups_changed.clear();
    for (let i = this.judged; i < size; i += 1) this.pass[i] = this.verdict(i, judge, flow_judge);
    this.judged = size;
  }

  // Marks the watched addresses among those numbered so far.
  private mark_watched(watching: ReadonlySet<string>): void {
    if (watching !== this.watching) {
      this.watching = watching;
      this.watch_marked = 0;
      this.filtered_stale = true;
    }
    const size = this.addresses.length;
    this.watched = grow_byte(this.watched, size);
    for (let id = this.watch_marked; id < size; id += 1) {
      this.watched[id] = watching.has(this.addresses[id]!) ? 1 : 0;
    }
    this.watch_marked = size;
  }

  // Rows that pass the filters, whose remote address is not local and reaches the listing
  // threshold, in arrival order; and the passing rows to or from a `watching` address, a device
  // of the own network the user watches, whose traffic with this computer has no remote address. `filters_key` changes with the filter list; `reads_lookups`
  // says whether the filters ask for countries or network operators. The array is kept and
  // grown: `filtered_version` changes with its content, `filtered_rebuilds` when it was made anew.
  // `flow_judge`, when given, is the same filters split at the flow, so that the rows of one flow
  // share the work of the fields they have in common.
  filtered_traffic(
    judge: RowJudge,
    filters_key: unknown,
    reads_lookups: boolean,
    flow_judge: FlowJudge | null = null,
    watching: ReadonlySet<string> = NOT_WATCHING,
  ): readonly PacketSummary[] {
    this.judge_rows(judge, filters_key, reads_lookups, flow_judge);
    this.mark_watched(watching);
    const { rows, pass, remote_ids, other_ids, qualified, watched, filtered_counts } = this;
    const shown = (i: number, remote: number) => qualified[remote]! | watched[remote]! | watched[other_ids[i]!]!;
    const size = rows.length;
    if (this.filtered_stale) {
      // Made at its final size: pushing a quarter of a million rows one by one costs more than
      // counting them first.
      let count = 0;
      for (let i = 0; i < size; i += 1) count += pass[i]! & shown(i, remote_ids[i]!);
      this.filtered = new Array<PacketSummary>(count);
      filtered_counts.fill(0);
      let at = 0;
      for (let i = 0; i < size; i += 1) {
        const remote = remote_ids[i]!;
        if (pass[i] && shown(i, remote)) {
          this.filtered[at++] = rows[i]!;
          filtered_counts[remote]! += 1;
        }
      }
      this.filtered_upto = size;
      this.filtered_stale = false;
      this.filtered_rebuilds += 1;
      this.filtered_version += 1;
      return this.filtered;
    }
    const filtered = this.filtered;
    const before = filtered.length;
    for (let i = this.filtered_upto; i < size; i += 1) {
      const remote = remote_ids[i]!;
      if (pass[i] && shown(i, remote)) {
        filtered.push(rows[i]!);
        filtered_counts[remote]! += 1;
      }
    }
    this.filtered_upto = size;
    if (this.filtered.length !== before) this.filtered_version += 1;
    return this.filtered;
  }

  // Whether the address is the remote end of at least one row of the table.
  has_rows(address: string): boolean {
    const id = this.id_of.get(address);
    return id !== undefined && this.row_counts[id]! > 0;
  }

  // Whether the address is the remote end of at least one row of the last Filtered Traffic.
  has_filtered_rows(address: string): boolean {
    const id = this.id_of.get(address);
    return id !== undefined && this.filtered_counts[id]! > 0;
  }
}
