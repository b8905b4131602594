// The Capture view's address columns: each address of the table's rows numbered once, each row's
// remote end and other end by number, and per address whether it is local, whether its
// statistics reach the listing threshold and how many rows it is the remote end of.
import { is_listed, type AddressStats, type AddressStatsMap } from "../../model/addressStats";
import { is_local_address } from "../../model/address";
import type { PacketSummary } from "../../native/commands";
import { AddressNumbers } from "./addressNumbers";
import { grow_byte, grow_int } from "./trafficColumns";

// What the entry index (see `keep_entries`) holds for an address without an entry.
export const NO_ENTRY = -1;

// The fewest rows of a batch that makes room for its addresses ahead (see `index_rows`).
const RESERVE_MIN_BATCH = 1 << 16;

export class TrafficAddresses {
  // Per row the remote end and the other end (~id when the other end is the source).
  remote_ids = new Int32Array(0);
  other_ids = new Int32Array(0);
  readonly numbers = new AddressNumbers();
  // Per address: whether it is local, whether its statistics reach the listing threshold, and
  // its rows in the table.
  local = new Uint8Array(0);
  qualified = new Uint8Array(0);
  row_counts = new Int32Array(0);
  private checked = new Uint8Array(0);
  // The statistics by address number, made by the count of a large batch (a file, a table
  // replaced) and read by the `update_qualified` that follows, then dropped, so that the table
  // keeps nothing more per address between batches: per address 0 until its entry in
  // `entries_of` is looked up, NO_ENTRY when the map was full when the address came, else its
  // entry's place in `entries` plus one. Each entry is then found once per address, not once
  // per row. When `entries_complete` (the count made every entry of the map), 0 says the address
  // has none.
  private entry_index: Int32Array | null = null;
  private entries_complete = false;
  private entries: AddressStats[] = [];
  private entries_of: AddressStatsMap | null = null;
  // The rows last added, [added_from, added_end), whose remote ends are read from `remote_ids`
  // when taken: a list of them made as the rows are numbered would be another column as long as
  // the batch, a file of a million new addresses, of fresh memory. A batch of few addresses, and
  // rows dropped before their remote ends are taken, leave these in `added_kept` (in order,
  // repeats allowed) instead (see `index_rows`).
  private added_from = 0;
  private added_end = 0;
  private added_kept: Int32Array | null = null;

  get size(): number {
    return this.numbers.size;
  }

  // The address's number, or -1 when no row has it.
  find(address: string): number {
    return this.numbers.find(address);
  }

  // Whether the address numbered `id` is local, for an address just numbered.
  private mark_local(id: number, address: string): void {
    if (id >= this.local.length) this.local = grow_byte(this.local, id + 1);
    this.local[id] = is_local_address(address) ? 1 : 0;
  }

  // Numbers the addresses of rows [from, end) and copies each row's length into `lengths` while
  // the row is at hand (one pass over the rows: a file's million rows are read once).
  index_rows(rows: readonly PacketSummary[], from: number, lengths: Int32Array): void {
    const numbers = this.numbers;
    const size = rows.length;
    const remote_ids = (this.remote_ids = grow_int(this.remote_ids, size));
    const other_ids = (this.other_ids = grow_int(this.other_ids, size));
    // `numbered` addresses so far; a number equal to it is a new address's.
    let numbered = numbers.size;
    // A large batch whose first sixteenth brings a new address for at least every fourth row
    // makes room for as many, scaled to the whole batch: a file of mostly new addresses then
    // grows the table once. Others grow it as it fills: their new addresses thin out.
    const before = numbered;
    const sample = size - from >= RESERVE_MIN_BATCH ? Math.floor((size - from) / 16) : 0;
    const sampled = sample > 0 ? from + sample : -1;
    for (let i = from; i < size; i += 1) {
      if (i === sampled && (numbered - before) * 4 >= sample) numbers.reserve(numbered + (numbered - before) * 15);
      const row = rows[i]!;
      lengths[i] = row.length;
      const source = numbers.number(row.src);
      if (source === numbered) {
        numbered += 1;
        this.mark_local(source, row.src);
      }
      const destination = numbers.number(row.dst);
      if (destination === numbered) {
        numbered += 1;
        this.mark_local(destination, row.dst);
      }
      // The far end, as remote_address reads it: the destination when the source is local.
      const remote = this.local[source] ? destination : source;
      remote_ids[i] = remote;
      other_ids[i] = remote === source ? destination : ~source;
    }
    // The other per-address columns grow once per batch, not once per new address.
    this.qualified = grow_byte(this.qualified, numbered);
    const row_counts = (this.row_counts = grow_int(this.row_counts, numbered));
    const checked = (this.checked = grow_byte(this.checked, numbered));
    this.added_from = from;
    this.added_end = size;
    this.added_kept = null;
    // A large batch of few addresses (a file of a home network's traffic) lists its remote ends
    // as it counts them, in a column as long as its addresses: a second walk of its rows when
    // they are taken costs more than that, in JavaScriptCore. Others leave them to that walk.
    const most = Math.min(size - from, numbered);
    if (most * 4 > size - from) {
      for (let i = from; i < size; i += 1) row_counts[remote_ids[i]!]! += 1;
      return;
    }
    const remotes = new Int32Array(most);
    let found = 0;
    for (let i = from; i < size; i += 1) {
      const remote = remote_ids[i]!;
      row_counts[remote]! += 1;
      if (checked[remote] === 0) {
        checked[remote] = 1;
        remotes[found++] = remote;
      }
    }
    for (let k = 0; k < found; k += 1) checked[remotes[k]!] = 0;
    this.added_kept = remotes.subarray(0, found);
  }

  // The remote addresses of the rows last indexed, each once, in the order first seen; local ones
  // left out. Given once: the list is not kept after.
  added_remote_addresses(): string[] {
    return this.added_remote_groups(Infinity)[0] ?? [];
  }

  // The same in groups of at most `size`, as the country look-ups send them: a file's million
  // addresses are then not copied into one list on the way.
  added_remote_groups(size: number): string[][] {
    const { local, added_kept: kept } = this;
    const texts = this.numbers.texts;
    const ids = kept ?? this.remote_ids;
    const from = kept === null ? this.added_from : 0;
    const end = kept === null ? this.added_end : kept.length;
    // Each address is marked in `checked` where first seen and counted, then taken where first
    // seen again, its mark cleared. Indexed loops over typed arrays: JavaScriptCore steps an
    // iterator over one through a call per element, which costs more than the rest of the loop.
    const checked = (this.checked = grow_byte(this.checked, this.numbers.size));
    let count = 0;
    for (let i = from; i < end; i += 1) {
      const id = ids[i]!;
      if (local[id] || checked[id]) continue;
      checked[id] = 1;
      count += 1;
    }
    // Each group made at its final size, rather than grown by a push per address (a file brings a
    // million at once), and filled before it is written: JavaScriptCore writes each text into the
    // holes of a new array through a slow path, which made building a file's two thousand groups
    // eight times as slow there.
    const groups: string[][] = [];
    let group: string[] = [];
    let at = 0;
    let left = count;
    for (let i = from; left > 0; i += 1) {
      const id = ids[i]!;
      if (checked[id] === 0) continue;
      checked[id] = 0;
      left -= 1;
      if (at === group.length) {
        group = new Array<string>(Math.min(size, count)).fill("");
        count -= group.length;
        groups.push(group);
        at = 0;
      }
      group[at++] = texts[id]!;
    }
    this.forget_added();
    return groups;
  }

  // Forgets the remote addresses of the rows last indexed.
  forget_added(): void {
    this.added_from = this.added_end = 0;
    this.added_kept = null;
  }

  // Keeps the entries a large batch's count found by address number, for `update_qualified`;
  // `complete` when the count made every entry `stats` holds.
  keep_entries(
    entry_index: Int32Array | null,
    entries: AddressStats[],
    stats: AddressStatsMap,
    complete: boolean,
  ): void {
    this.entry_index = entry_index;
    this.entries = entries;
    this.entries_of = entry_index === null ? null : stats;
    this.entries_complete = entry_index !== null && complete;
  }

  private forget_entries(): void {
    this.entry_index = null;
    this.entries = [];
    this.entries_of = null;
    this.entries_complete = false;
  }

  // The address's entry in `stats`, if it has one.
  private entry_of(stats: AddressStatsMap, id: number): AddressStats | undefined {
    const known = this.entry_index;
    if (stats !== this.entries_of || known === null) return stats.get(this.numbers.texts[id]!);
    // A complete index may end before the last address: those after it have no entry.
    const index = id < known.length ? known[id]! : 0;
    if (index === 0) return this.entries_complete ? undefined : stats.get(this.numbers.texts[id]!);
    return index === NO_ENTRY ? undefined : this.entries[index - 1];
  }

  // Marks the remote addresses of rows [from, end) that now reach the listing threshold; true
  // when one newly did. Each address is looked up once: `checked` marks it meanwhile. The kept
  // entries are dropped after.
  update_qualified(stats: AddressStatsMap, from: number, end: number): boolean {
    const { qualified, local, remote_ids } = this;
    const checked = (this.checked = grow_byte(this.checked, this.numbers.size));
    let changed = false;
    for (let i = from; i < end; i += 1) {
      const id = remote_ids[i]!;
      if (qualified[id] || local[id] || checked[id]) continue;
      checked[id] = 1;
      const entry = this.entry_of(stats, id);
      if (entry && is_listed(entry)) {
        qualified[id] = 1;
        changed = true;
      }
    }
    // Every mark is on a remote end of these rows (a second pass over a column costs less than a
    // list of up to a million marked addresses).
    for (let i = from; i < end; i += 1) checked[remote_ids[i]!] = 0;
    this.forget_entries();
    return changed;
  }

  // Drops the first `cut` rows' places, `kept` rows staying.
  drop_oldest(cut: number, kept: number): void {
    if (this.added_kept === null && this.added_end > this.added_from) {
      this.added_kept = this.remote_ids.slice(this.added_from, this.added_end);
    }
    for (let i = 0; i < cut; i += 1) this.row_counts[this.remote_ids[i]!]! -= 1;
    this.remote_ids.copyWithin(0, cut, cut + kept);
    this.other_ids.copyWithin(0, cut, cut + kept);
  }

  // Whether the address is the remote end of at least one row of the table.
  has_rows(address: string): boolean {
    const id = this.numbers.find(address);
    return id >= 0 && this.row_counts[id]! > 0;
  }
}
