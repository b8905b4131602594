// The packet table's rows in a sort order while a capture adds to them. The rows are kept in
// blocks of a few hundred, so a batch of new rows costs its own sort and, per row, a search and
// an insert into one block: never a copy of the whole table, which at half a million rows took
// longer than a frame on every poll. Reading rows by position (the rows in view) is a search over
// the blocks. When the order reads look-ups (countries, labels), the rows are also kept by the
// address whose look-up gives their key, so that a look-up that arrives moves only that address's
// rows.
import type { PacketSummary } from "../../native/commands";
import {
  compare_keys,
  direction_sign,
  type KeyedRows,
  sort_key_of,
  type SortKey,
  type SortLookups,
  type SortOrder,
} from "./packetTableModel";
import { sorted_rows } from "./rowOrder";

// A block is split in two when it grows past twice this size.
export const BLOCK_ROWS = 512;

interface Block {
  rows: PacketSummary[];
  keys: SortKey[];
}

export class SortedRows {
  private blocks: Block[] = [];
  // The position of each block's first row.
  private starts: number[] = [];
  private readonly sign: number;
  private readonly key_of: (row: PacketSummary) => SortKey;
  // With `address_of`: each address's rows, and the key they are sorted by.
  private readonly by_address: Map<string, { key: SortKey; rows: PacketSummary[] }> | null;
  length = 0;
  // Rows written or shifted since the start: the work the sorting did, for tests.
  moved = 0;

  // `address_of` is given when a row's key is its address's look-up (see `rekey`). `in_order` is
  // the rows already in this order with their keys (see `turned`), else they are sorted here.
  constructor(
    rows: readonly PacketSummary[],
    sort: SortOrder,
    lookups: SortLookups,
    private readonly address_of: ((row: PacketSummary) => string) | null = null,
    in_order: KeyedRows | null = null,
  ) {
    this.sign = direction_sign(sort.direction);
    this.key_of = sort_key_of(sort.column, lookups);
    const sorted = in_order ?? sorted_rows(rows, sort, lookups);
    this.by_address = address_of === null ? null : new Map();
    if (address_of !== null) {
      sorted.rows.forEach((row, index) => {
        const address = address_of(row);
        const kept = this.by_address!.get(address);
        if (kept === undefined) this.by_address!.set(address, { key: sorted.keys[index]!, rows: [row] });
        else kept.rows.push(row);
      });
    }
    for (let at = 0; at < sorted.rows.length; at += BLOCK_ROWS) {
      this.blocks.push({
        rows: sorted.rows.slice(at, at + BLOCK_ROWS),
        keys: sorted.keys.slice(at, at + BLOCK_ROWS),
      });
    }
    this.moved += sorted.rows.length;
    this.count();
  }

  // The rows and keys in the other direction of the same column: the runs of equal keys in the
  // opposite order, each run's rows keeping ascending ids, and the empty texts last still. One
  // pass, where sorting again would read every row's key.
  turned(): KeyedRows {
    const rows = new Array<PacketSummary>(this.length);
    const keys = new Array<SortKey>(this.length);
    let at = 0;
    for (const block of this.blocks) {
      for (let i = 0; i < block.rows.length; i += 1, at += 1) {
        rows[at] = block.rows[i]!;
        keys[at] = block.keys[i]!;
      }
    }
    let empty = this.length;
    while (empty > 0 && keys[empty - 1] === "") empty -= 1;
    const turned_rows = new Array<PacketSummary>(this.length);
    const turned_keys = new Array<SortKey>(this.length);
    let written = 0;
    for (let end = empty; end > 0;) {
      let start = end - 1;
      while (start > 0 && keys[start - 1] === keys[end - 1]) start -= 1;
      for (let i = start; i < end; i += 1, written += 1) {
        turned_rows[written] = rows[i]!;
        turned_keys[written] = keys[i]!;
      }
      end = start;
    }
    for (let i = empty; i < this.length; i += 1, written += 1) {
      turned_rows[written] = rows[i]!;
      turned_keys[written] = keys[i]!;
    }
    return { rows: turned_rows, keys: turned_keys };
  }

  // Places new rows at their sorted positions.
  add(added: readonly PacketSummary[]): void {
    if (added.length === 0) return;
    for (const row of added) {
      const key = this.key_of(row);
      if (this.address_of !== null) this.keep_by_address(row, this.address_of(row), key);
      this.insert(row, key);
    }
    this.count();
  }

  // Moves the rows of the given addresses whose look-ups changed to their new places; rows of
  // other addresses are not read.
  rekey(addresses: Iterable<string>): void {
    if (this.by_address === null) return;
    let changed = false;
    for (const address of addresses) {
      const kept = this.by_address.get(address);
      if (kept !== undefined && this.move_rows(kept, this.key_of(kept.rows[0]!))) changed = true;
    }
    if (changed) this.count();
  }

  private keep_by_address(row: PacketSummary, address: string, key: SortKey): void {
    const kept = this.by_address!.get(address);
    if (kept === undefined) {
      this.by_address!.set(address, { key, rows: [row] });
      return;
    }
    // A look-up that changed without a `rekey` first: the address's rows follow it now.
    this.move_rows(kept, key);
    kept.rows.push(row);
  }

  // Gives an address's rows a new key; false when it is the key they have.
  private move_rows(kept: { key: SortKey; rows: PacketSummary[] }, key: SortKey): boolean {
    if (key === kept.key) return false;
    const moved = kept.rows.filter((row) => this.remove(row, kept.key));
    kept.key = key;
    for (const row of moved) this.insert(row, key);
    return true;
  }

  // Takes a row with the given key out of its block; false when it is not there.
  private remove(row: PacketSummary, key: SortKey): boolean {
    const after = (block: Block, index: number) =>
      compare_keys(this.sign, block.keys[index]!, block.rows[index]!.id, key, row.id) >= 0;
    // The first block whose last row is not before the row, then the row's place in it.
    let low = 0;
    let high = this.blocks.length - 1;
    while (low < high) {
      const middle = (low + high) >>> 1;
      const block = this.blocks[middle]!;
      if (after(block, block.rows.length - 1)) high = middle;
      else low = middle + 1;
    }
    const block = this.blocks[low];
    if (block === undefined) return false;
    let at = 0;
    let end = block.rows.length;
    while (at < end) {
      const middle = (at + end) >>> 1;
      if (after(block, middle)) end = middle;
      else at = middle + 1;
    }
    if (block.rows[at] !== row) return false;
    block.rows.splice(at, 1);
    block.keys.splice(at, 1);
    this.moved += block.rows.length - at;
    if (block.rows.length === 0) this.blocks.splice(low, 1);
    return true;
  }

  // The rows at positions [start, end), as an array's `slice` gives them.
  slice(start = 0, end = this.length): PacketSummary[] {
    const from = Math.max(0, start < 0 ? this.length + start : start);
    const to = Math.min(this.length, end < 0 ? this.length + end : end);
    const result: PacketSummary[] = [];
    if (from >= to) return result;
    let block = this.block_at(from);
    let offset = from - this.starts[block]!;
    while (result.length < to - from) {
      const rows = this.blocks[block]!.rows;
      const take = Math.min(rows.length - offset, to - from - result.length);
      for (let i = 0; i < take; i += 1) result.push(rows[offset + i]!);
      block += 1;
      offset = 0;
    }
    return result;
  }

  // The index of the block that holds the row at a position.
  private block_at(position: number): number {
    let low = 0;
    let high = this.starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >>> 1;
      if (this.starts[middle]! <= position) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  private before(key: SortKey, id: number, block: Block, index: number): boolean {
    return compare_keys(this.sign, block.keys[index]!, block.rows[index]!.id, key, id) <= 0;
  }

  private insert(row: PacketSummary, key: SortKey): void {
    if (this.blocks.length === 0) {
      this.blocks.push({ rows: [row], keys: [key] });
      this.moved += 1;
      return;
    }
    // The first block whose last row sorts after the new one (else the last block).
    let low = 0;
    let high = this.blocks.length - 1;
    while (low < high) {
      const middle = (low + high) >>> 1;
      const block = this.blocks[middle]!;
      if (this.before(key, row.id, block, block.rows.length - 1)) low = middle + 1;
      else high = middle;
    }
    const index = low;
    const block = this.blocks[index]!;
    let at = 0;
    let end = block.rows.length;
    while (at < end) {
      const middle = (at + end) >>> 1;
      if (this.before(key, row.id, block, middle)) at = middle + 1;
      else end = middle;
    }
    block.rows.splice(at, 0, row);
    block.keys.splice(at, 0, key);
    this.moved += block.rows.length - at;
    if (block.rows.length > 2 * BLOCK_ROWS) {
      this.blocks.splice(index + 1, 0, {
        rows: block.rows.splice(BLOCK_ROWS),
        keys: block.keys.splice(BLOCK_ROWS),
      });
      this.moved += BLOCK_ROWS;
    }
  }

  private count(): void {
    this.starts = new Array<number>(this.blocks.length);
    let total = 0;
    this.blocks.forEach((block, index) => {
      this.starts[index] = total;
      total += block.rows.length;
    });
    this.length = total;
  }
}
