// The Filtered Traffic list drawn from the Capture view's rows: the rows that pass the filters
// whose remote address is listed, and those to or from a watched device of the own network. The
// list is kept and grown by the new rows; it is made anew from the kept verdicts only when one of
// them, or the listing or the watched devices, changed for rows it already covers.
import type { PacketSummary } from "../../native/commands";
import type { TrafficAddresses } from "./trafficAddresses";
import { grow_byte, grow_int } from "./trafficColumns";

export const NOT_WATCHING: ReadonlySet<string> = new Set();

// What the list reads of the rows' verdicts.
export interface RowVerdicts {
  // Whether row i passes the filters (judged when not known yet).
  passes(i: number): boolean;
  // Judges the rows of [0, size) marked 1 in `marked`, leaves the mark on those that pass and
  // clears it on the others; returns how many pass.
  keep_passing(marked: Uint8Array, size: number): number;
}

export class FilteredTraffic {
  // The list, over rows [0, upto) of the table.
  private list: PacketSummary[] = [];
  private upto = 0;
  // Per address, its rows in the list.
  private counts = new Int32Array(0);
  // Per row, whether the list holds it, written anew by each rebuild: kept rather than made
  // anew, since fresh memory costs a fault per page when first written, and a rebuild after a
  // new filter list writes all of it.
  private marked = new Uint8Array(0);
  // Whether the list must be made anew before it is read.
  stale = true;
  // Changes with the list's content; `rebuilds` when it was made anew.
  version = 0;
  rebuilds = 0;
  // Watched devices of the own network: per address whether it is one, worked out up to
  // `watch_marked` addresses for the set `watching`.
  private watching: ReadonlySet<string> = new Set();
  private watched = new Uint8Array(0);
  private watch_marked = 0;

  // Starts over with a table whose addresses are numbered anew.
  reset(): void {
    this.watch_marked = 0;
    this.counts = new Int32Array(0);
    this.stale = true;
  }

  // Marks the watched addresses among those numbered so far.
  private mark_watched(watching: ReadonlySet<string>, addresses: TrafficAddresses): void {
    if (watching !== this.watching) {
      this.watching = watching;
      this.watch_marked = 0;
      this.stale = true;
    }
    const size = addresses.size;
    const watched = (this.watched = grow_byte(this.watched, size));
    // Most lists watch nothing: a million new addresses then cost a fill, not a million look-ups.
    if (watching.size === 0) watched.fill(0, this.watch_marked, size);
    else {
      const texts = addresses.numbers.texts;
      for (let id = this.watch_marked; id < size; id += 1) watched[id] = watching.has(texts[id]!) ? 1 : 0;
    }
    this.watch_marked = size;
  }

  // The list over `rows`, in arrival order: grown by the rows it does not cover yet, or made anew
  // when stale. `watching` holds the watched devices, whose traffic with this computer has no
  // remote address.
  read(
    rows: readonly PacketSummary[],
    addresses: TrafficAddresses,
    verdicts: RowVerdicts,
    watching: ReadonlySet<string>,
  ): readonly PacketSummary[] {
    this.mark_watched(watching, addresses);
    this.counts = grow_int(this.counts, addresses.size);
    const { remote_ids, other_ids, qualified } = addresses;
    const { watched, counts } = this;
    const size = rows.length;
    if (this.stale) {
      // Made at its final size: pushing a quarter of a million rows one by one costs more than
      // counting them first. The rows it may show (listed remote addresses, and watched devices
      // of the own network on either side) are marked in `marked`, the verdicts keep the marks of
      // those that pass, and the list is read from one column.
      const marked = (this.marked = grow_byte(this.marked, size));
      // Most lists watch nothing: the other ends are then not read.
      if (watching.size === 0) {
        for (let i = 0; i < size; i += 1) marked[i] = qualified[remote_ids[i]!]!;
      } else {
        for (let i = 0; i < size; i += 1) {
          const remote = remote_ids[i]!;
          const other = other_ids[i]!;
          marked[i] = (qualified[remote]! | watched[remote]! | watched[other >= 0 ? other : ~other]!) !== 0 ? 1 : 0;
        }
      }
      const count = verdicts.keep_passing(marked, size);
      const list = (this.list = new Array<PacketSummary>(count));
      counts.fill(0);
      let at = 0;
      for (let i = 0; at < count; i += 1) {
        if (marked[i] === 1) {
          list[at++] = rows[i]!;
          counts[remote_ids[i]!]! += 1;
        }
      }
      this.upto = size;
      this.stale = false;
      this.rebuilds += 1;
      this.version += 1;
      return list;
    }
    const list = this.list;
    const before = list.length;
    for (let i = this.upto; i < size; i += 1) {
      const remote = remote_ids[i]!;
      const other = other_ids[i]!;
      if ((qualified[remote]! | watched[remote]! | watched[other >= 0 ? other : ~other]!) === 0) continue;
      if (verdicts.passes(i)) {
        list.push(rows[i]!);
        counts[remote]! += 1;
      }
    }
    this.upto = size;
    if (list.length !== before) this.version += 1;
    return list;
  }

  // Whether the address numbered `id` is the remote end of at least one row of the list.
  has_rows_of(id: number): boolean {
    return id >= 0 && id < this.counts.length && this.counts[id]! > 0;
  }
}
