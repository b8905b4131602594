// What the Capture view keeps while the page lives: the statistics, the rows, the look-ups, and
// the lists drawn from them, each computed again only when its inputs change.
import {
  is_listed,
  listed_addresses,
  remote_address,
  type AddressStats,
  type AddressStatsMap,
} from "../../model/addressStats";
import { is_local_address } from "../../model/address";
import type { Filter } from "../../model/filters";
import { packet_passes_filters, type FilterLookups } from "../../model/filterMatch";
import { compile_flow_filters } from "../../model/flowFilters";
import type { PacketSummary } from "../../native/commands";
import { CaptureTraffic, type FlowJudge } from "./captureTraffic";
import {
  CountryLookups,
  DetailLookups,
  GEO_BATCH,
  type Country,
  type IpDetails,
  type Timers,
  browser_timers,
} from "./lookups";
import { sort_uses_lookups, type ColumnId, type SortOrder, type TableRows } from "./packetTableModel";
import { SortedRows, TurnedRows } from "./sortedRows";

export interface LookupCalls {
  countries(ips: string[]): Promise<Record<string, Country>>;
  details(ips: string[]): Promise<IpDetails[]>;
}

// Whether any switched-on filter reads countries or network operators.
function reads_lookups(filters: readonly Filter[]): boolean {
  return filters.some((filter) => filter.enabled && (filter.countries.trim() !== "" || filter.isps.trim() !== ""));
}

// The devices of the own network that switched-on "Watching <address>" filters (made by Watch on
// the Devices view) watch: their traffic with this computer has no remote address, so only these
// filters bring it into Filtered Traffic. Other filters show what they always showed.
export function watched_addresses(filters: readonly Filter[]): Set<string> {
  const watched = new Set<string>();
  for (const filter of filters) {
    const address = filter.address.trim();
    if (
      filter.enabled &&
      filter.mode === "show" &&
      filter.name === `Watching ${address}` &&
      is_local_address(address)
    ) {
      watched.add(address);
    }
  }
  return watched;
}

// The filters split at the flow, for the Filtered Traffic pass; null when no filter is switched on.
export function flow_judge_of(filters: readonly Filter[], lookups: FilterLookups): FlowJudge | null {
  if (!filters.some((filter) => filter.enabled)) return null;
  return compile_flow_filters(filters, lookups);
}

// The sorted tables kept at once: one per tab.
const KEPT_ORDERS = 2;
// New rows a kept order takes one by one; more than this and a quarter of its rows are sorted anew.
const MOST_ROWS_PLACED = 20_000;

interface SortedMemo {
  source: readonly PacketSummary[];
  // Ascending, and read from its end for descending.
  sorted: SortedRows;
  turned: TurnedRows;
  // For an order that reads look-ups: the addresses whose look-ups changed since it was read.
  relooked: Set<string> | null;
}

// The addresses whose labels differ between two label lists.
function relabelled(before: ReadonlyMap<string, string>, after: ReadonlyMap<string, string>): string[] {
  const changed = [...before.keys()].filter((address) => after.get(address) !== before.get(address));
  for (const address of after.keys()) if (!before.has(address)) changed.push(address);
  return changed;
}

export class CaptureModel {
  readonly stats: AddressStatsMap = new Map();
  readonly traffic = new CaptureTraffic();
  readonly countries: CountryLookups;
  readonly details: DetailLookups;
  labels: ReadonlyMap<string, string> = new Map();
  filters: readonly Filter[] = [];

  // Bumped on every change; views subscribe to it.
  version = 0;
  private stats_version = 0;
  private listeners = new Set<() => void>();

  readonly lookups: FilterLookups;

  constructor(calls: LookupCalls, timers: Timers = browser_timers) {
    const changed = (addresses: Iterable<string>) => {
      this.traffic.note_lookups(addresses);
      this.changed();
    };
    const countries_changed = (addresses: Iterable<string>) => {
      const list = [...addresses];
      if (this.sorted_by("country")) this.note_relooked(list, "country");
      changed(list);
    };
    this.countries = new CountryLookups(calls.countries, countries_changed);
    this.details = new DetailLookups(calls.details, changed, timers);
    this.lookups = {
      country: (address: string) => this.countries.countries.get(address)?.code,
      isp: (address: string) => this.details.details.get(address)?.isp,
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  get_version = (): number => this.version;

  changed(): void {
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }

  passes = (row: PacketSummary): boolean => packet_passes_filters(this.filters, row, this.lookups);

  // Called when the filter list changes; the lists below follow it when read.
  set_filters(filters: readonly Filter[]): void {
    this.filters = filters;
  }

  set_labels(labels: ReadonlyMap<string, string>): void {
    if (this.sorted_by("name")) this.note_relooked(relabelled(this.labels, labels), "name");
    this.labels = labels;
    this.changed();
  }

  // A batch of rows from a poll or a stop: countries asked, rows added and judged, their
  // statistics counted with those verdicts, then the listing read.
  receive(batch: readonly PacketSummary[]): void {
    if (batch.length === 0) return;
    const from = this.traffic.rows.length;
    this.traffic.add_rows(batch);
    this.countries.ask(this.traffic.added_remote_addresses());
    this.count_stats(from);
    this.traffic.settle(this.stats, from);
    this.offer_details(batch);
    this.changed();
  }

  // The rows of an opened file replace everything.
  open_file(rows: PacketSummary[]): void {
    this.stats.clear();
    this.traffic.replace_rows(rows);
    this.count_stats(0);
    this.traffic.settle(this.stats, 0);
    this.countries.reset();
    this.countries.ask_distinct(this.traffic.added_remote_groups(GEO_BATCH));
    this.offer_details(rows);
    this.changed();
  }

  // The addresses a batch brought into the IP lists wait for their details. A batch larger than
  // the statistics is read through the listing, which the view reads next anyway.
  private offer_details(batch: readonly PacketSummary[]): void {
    if (batch.length > this.stats.size) {
      this.details.offer(this.unfiltered_ips().map((entry) => entry.address));
      return;
    }
    const offered = new Set<string>();
    for (const row of batch) {
      const address = remote_address(row);
      if (!offered.has(address) && this.detail_rank(address) !== null) offered.add(address);
    }
    this.details.offer(offered);
  }

  // Where an address stands among the detail look-ups: by its packets while an IP list shows it,
  // a watched device after the listed addresses, null when neither list shows it.
  private detail_rank = (address: string): number | null => {
    const entry = this.stats.get(address);
    if (entry === undefined) return null;
    if (!is_local_address(address) && is_listed(entry)) return entry.packets;
    if (entry.passed > 0 && this.flow_judge?.watched.has(address) === true) return -1;
    return null;
  };

  // Detail look-ups for the addresses of both IP lists; called after every change of the view,
  // it costs the same however many addresses there are.
  look_up_details(): void {
    const watched = this.flow_judge?.watched ?? [];
    this.details.offer([...watched].filter((address) => this.detail_rank(address) !== null));
    this.details.evaluate(this.detail_rank);
  }

  // Counts rows that are in the table from `from` on, each passing as its kept verdict says.
  private count_stats(from: number): void {
    this.judge();
    this.traffic.count_rows(this.stats, from);
    this.stats_version += 1;
  }

  // A live capture starts: the rows go; after a file, its statistics and countries go too.
  start_live(after_file: boolean): void {
    if (after_file) {
      this.stats.clear();
      this.stats_version += 1;
      this.countries.reset();
    }
    this.traffic.clear(this.stats);
    this.changed();
  }

  clear_table(): void {
    this.traffic.clear(this.stats);
    this.changed();
  }

  clear_all(): void {
    this.stats.clear();
    this.stats_version += 1;
    this.traffic.clear(this.stats);
    this.changed();
  }

  delete_address(address: string): void {
    this.stats.delete(address);
    this.stats_version += 1;
    this.traffic.remove_address(address, this.stats);
    this.changed();
  }

  // --- derived lists, each kept until its inputs change ---

  private unfiltered_memo: { at: number; list: AddressStats[] } | null = null;
  unfiltered_ips(): AddressStats[] {
    if (this.unfiltered_memo?.at !== this.stats_version) {
      this.unfiltered_memo = { at: this.stats_version, list: listed_addresses(this.stats, false) };
    }
    return this.unfiltered_memo.list;
  }

  private flow_judge: { filters: readonly Filter[]; judge: FlowJudge | null; watched: Set<string> } | null = null;
  // Makes the current filters the ones the table judges its rows by (see CaptureTraffic.judge).
  private judge(): void {
    if (this.flow_judge?.filters !== this.filters) {
      this.flow_judge = {
        filters: this.filters,
        judge: flow_judge_of(this.filters, this.lookups),
        watched: watched_addresses(this.filters),
      };
    }
    this.traffic.judge(this.passes, this.filters, reads_lookups(this.filters), this.flow_judge.judge);
  }

  filtered_traffic(): readonly PacketSummary[] {
    this.judge();
    return this.traffic.filtered_traffic(
      this.passes,
      this.filters,
      reads_lookups(this.filters),
      this.flow_judge!.judge,
      this.flow_judge!.watched,
    );
  }

  private filtered_ips_memo: { stats: number; traffic: number; list: AddressStats[] } | null = null;
  filtered_ips(): AddressStats[] {
    this.filtered_traffic();
    const traffic = this.traffic.filtered_version * 1_000_003 + this.traffic.version;
    const memo = this.filtered_ips_memo;
    if (memo?.stats !== this.stats_version || memo.traffic !== traffic) {
      const list = listed_addresses(this.stats, true).filter(
        (entry) => this.traffic.has_filtered_rows(entry.address) || !this.traffic.has_rows(entry.address),
      );
      // A watched device is listed with whatever it exchanged with this computer.
      for (const address of this.flow_judge!.watched) {
        const entry = this.stats.get(address);
        if (entry && entry.passed > 0) list.push(entry);
      }
      this.filtered_ips_memo = { stats: this.stats_version, traffic, list };
    }
    return this.filtered_ips_memo!.list;
  }

  // Whether an address of the Unfiltered IPs is left out of the Filtered IPs: the listing's own
  // test, for one address, so that the IP list asks it only of the rows it draws.
  filtered_out(address: string): boolean {
    this.filtered_traffic();
    const entry = this.stats.get(address);
    if (entry === undefined || entry.passed <= 0) return true;
    return !this.traffic.has_filtered_rows(address) && this.traffic.has_rows(address);
  }

  country_name = (row: PacketSummary): string | undefined => this.countries.countries.get(remote_address(row))?.name;
  label = (row: PacketSummary): string | undefined => this.labels.get(remote_address(row));

  // The sorted tables kept: the tab shown and the one shown before it, so that going back to a
  // tab in the same order finds its rows in order already. Each holds the rows once more, as
  // references.
  private sorted_memos: SortedMemo[] = [];
  // Tables sorted from scratch so far, for tests.
  sorts_made = 0;
  // The table's rows in the sort order. The source arrays only grow until they are replaced, so
  // the rows a grown source added are placed among the sorted ones rather than sorting again, and
  // look-ups that arrive move only the rows of their addresses. Both directions of a column are
  // one kept order, and Filtered Traffic's order is read from the whole table's.
  sorted(source: readonly PacketSummary[], sort: SortOrder | null): TableRows {
    if (sort === null) return source;
    const memo = this.kept_order(source, sort.column) ?? this.new_order(source, sort.column);
    return sort.direction === "asc" ? memo.sorted : memo.turned;
  }

  // The kept order of the table by the column brought up to date, or null when there is none
  // or it would take longer than sorting anew.
  private kept_order(source: readonly PacketSummary[], column: ColumnId): SortedMemo | null {
    const memo = this.sorted_memos.find(
      (kept) =>
        kept.source === source &&
        kept.sorted.column === column &&
        kept.sorted.length <= source.length &&
        // Placing rows one at a time costs more than sorting them all once they are many.
        source.length - kept.sorted.length <= Math.max(MOST_ROWS_PLACED, kept.sorted.length / 4),
    );
    if (memo === undefined) return null;
    if (memo.relooked !== null && memo.relooked.size > 0) {
      memo.sorted.rekey(memo.relooked);
      memo.relooked.clear();
    }
    memo.sorted.grow();
    this.sorted_memos = [memo, ...this.sorted_memos.filter((kept) => kept !== memo)];
    return memo;
  }

  private new_order(source: readonly PacketSummary[], column: ColumnId): SortedMemo {
    const reads_lookups = sort_uses_lookups(column) !== null;
    // Filtered Traffic holds rows of the whole table in its order, so the whole table's kept
    // order by the column, read once, is its order too: a filter of a sorted list is sorted.
    const whole = source === this.traffic.rows ? null : this.kept_order(this.traffic.rows, column);
    let sorted = whole?.sorted.part(source) ?? null;
    if (sorted === null) {
      const lookups = { label: this.label, country_name: this.country_name };
      sorted = new SortedRows(source, column, lookups, reads_lookups ? remote_address : null);
      this.sorts_made += 1;
    }
    // A new order of the same table replaces the old one; the other tab's is kept.
    const others = this.sorted_memos.filter((kept) => kept.source !== source);
    const made: SortedMemo = {
      source,
      sorted,
      turned: new TurnedRows(sorted),
      relooked: reads_lookups ? new Set<string>() : null,
    };
    this.sorted_memos = [made, ...others].slice(0, KEPT_ORDERS);
    return made;
  }

  // Whether a kept order reads the look-ups of this column.
  private sorted_by(column: ColumnId): boolean {
    return this.sorted_memos.some((memo) => memo.sorted.column === column);
  }

  private note_relooked(addresses: Iterable<string>, column: ColumnId): void {
    const list = [...addresses];
    for (const memo of this.sorted_memos) {
      if (memo.sorted.column !== column || memo.relooked === null) continue;
      for (const address of list) memo.relooked.add(address);
    }
  }

  dispose(): void {
    this.countries.dispose();
    this.details.dispose();
  }
}
