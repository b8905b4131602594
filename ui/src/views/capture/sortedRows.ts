// The packet table's rows in a column's order while a capture adds to them. The order is kept as
// the rows' positions, ascending, in blocks of a few hundred, so that a batch of new rows costs
// its own sort and, per row, a search and an insert into one block: never a copy of the whole
// table, which at half a million rows took longer than a frame on every poll. Reading rows by
// position (the rows in view) is a search over the blocks. The descending order is the same
// blocks read from the end (TurnedRows), so a second click on a header builds nothing. When the
// order reads look-ups (countries, labels), the positions are also kept by the address whose
// look-up gives their key, so that a look-up that arrives moves only that address's rows.
import type { PacketSummary } from "../../native/commands";
import {
  compare_keys,
  sort_key_of,
  type ColumnId,
  type SortKey,
  type SortLookups,
  type TableRows,
} from "./packetTableModel";
import { sorted_order, type RowOrder } from "./rowOrder";

// A block is split in two when it grows past twice this size.
export const BLOCK_ROWS = 512;
const BLOCK_CAPACITY = 2 * BLOCK_ROWS + 1;

// Positions in order: the first `size` of `at`. A block made from a sorted order is a view of
// it, so that sorting copies no positions; it gets room of its own when a row is inserted.
interface Block {
  at: Int32Array;
  size: number;
}

export class SortedRows {
  // For a column of texts, the key of the row at each position under the column's current
  // look-ups (see RowOrder).
  private readonly keys: SortKey[] | null;
  private blocks: Block[] = [];
  // The place in the order of each block's first row.
  private starts: number[] = [];
  private readonly key_of: (row: PacketSummary) => SortKey;
  // With `address_of`: each address's positions, and the key they are sorted by.
  private readonly by_address: Map<string, { key: SortKey; positions: number[] }> | null;
  length = 0;
  // Positions written or shifted since the start: the work the sorting did, for tests.
  moved = 0;

  // `rows` is the table, which may grow by rows pushed at its end (see `grow`), never otherwise
  // change. `address_of` is given when a row's key is its address's look-up (see `rekey`).
  // `in_order` is the rows' order and keys when already known (see `part`), else they are sorted
  // here.
  constructor(
    private readonly rows: readonly PacketSummary[],
    readonly column: ColumnId,
    private readonly lookups: SortLookups,
    private readonly address_of: ((row: PacketSummary) => string) | null = null,
    in_order: RowOrder | null = null,
  ) {
    this.key_of = sort_key_of(column, lookups);
    const { order, keys } = in_order ?? sorted_order(rows, column, lookups);
    this.keys = keys;
    this.by_address = address_of === null ? null : new Map();
    if (address_of !== null) {
      for (const position of order) {
        const address = address_of(rows[position]!);
        const kept = this.by_address!.get(address);
        if (kept === undefined) this.by_address!.set(address, { key: this.key(position), positions: [position] });
        else kept.positions.push(position);
      }
    }
    for (let at = 0; at < order.length; at += BLOCK_ROWS) {
      const positions = order.subarray(at, at + BLOCK_ROWS);
      this.blocks.push({ at: positions, size: positions.length });
    }
    this.moved += order.length;
    this.count();
  }

  // The same order of `part`, rows of this table in table order (as Filtered Traffic holds
  // them): the order read once, keeping the part's rows, which a filter leaves in order. Null
  // when `part` is not such a part.
  part(part: readonly PacketSummary[]): SortedRows | null {
    const { rows } = this;
    // Per position of this table, its position in the part plus one (0 when not in it); per
    // position of the part, its position in this table.
    const place = new Int32Array(rows.length);
    const from = new Int32Array(part.length);
    let found = 0;
    for (let i = 0; i < rows.length && found < part.length; i += 1) {
      if (rows[i] === part[found]) {
        from[found] = i;
        place[i] = ++found;
      }
    }
    if (found < part.length) return null;
    const order = new Int32Array(part.length);
    let written = 0;
    for (const { at, size } of this.blocks) {
      for (let i = 0; i < size; i += 1) {
        const placed = place[at[i]!]!;
        if (placed !== 0) order[written++] = placed - 1;
      }
    }
    let keys: SortKey[] | null = null;
    if (this.keys !== null) {
      keys = [];
      for (const position of from) keys.push(this.keys[position]!);
    }
    return new SortedRows(part, this.column, this.lookups, this.address_of, { order, keys });
  }

  // Places the rows pushed onto the table since the last call at their sorted positions.
  grow(): void {
    if (this.length === this.rows.length) return;
    for (let position = this.length; position < this.rows.length; position += 1) {
      const row = this.rows[position]!;
      const key = this.key_of(row);
      this.keys?.push(key);
      if (this.address_of !== null) this.keep_by_address(position, this.address_of(row), key);
      this.insert(position, key);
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
      if (kept !== undefined && this.move_rows(kept, this.key_of(this.rows[kept.positions[0]!]!))) changed = true;
    }
    if (changed) this.count();
  }

  private keep_by_address(position: number, address: string, key: SortKey): void {
    const kept = this.by_address!.get(address);
    if (kept === undefined) {
      this.by_address!.set(address, { key, positions: [position] });
      return;
    }
    // A look-up that changed without a `rekey` first: the address's rows follow it now.
    this.move_rows(kept, key);
    kept.positions.push(position);
  }

  // Gives an address's rows a new key; false when it is the key they have.
  private move_rows(kept: { key: SortKey; positions: number[] }, key: SortKey): boolean {
    if (key === kept.key) return false;
    const moved = kept.positions.filter((position) => this.remove(position));
    kept.key = key;
    for (const position of moved) {
      if (this.keys !== null) this.keys[position] = key;
      this.insert(position, key);
    }
    return true;
  }

  // Whether the row at `position` goes after the one with this key at `other`.
  private after(position: number, key: SortKey, other: number): boolean {
    return compare_keys(1, this.key(position), this.rows[position]!.id, key, this.rows[other]!.id) > 0;
  }

  // The first block whose last row does not go before the row at `position` with `key` (the
  // last block when every row does), and the place in it where that row is or would go.
  private find(position: number, key: SortKey): { index: number; at: number } {
    let low = 0;
    let high = this.blocks.length - 1;
    while (low < high) {
      const middle = (low + high) >>> 1;
      const block = this.blocks[middle]!;
      const last = block.at[block.size - 1]!;
      if (last === position || this.after(last, key, position)) high = middle;
      else low = middle + 1;
    }
    const block = this.blocks[low]!;
    let at = 0;
    let end = block.size;
    while (at < end) {
      const middle = (at + end) >>> 1;
      const there = block.at[middle]!;
      if (there === position || this.after(there, key, position)) end = middle;
      else at = middle + 1;
    }
    return { index: low, at };
  }

  // Takes the row at `position` out of the order (under the key it is kept by); false when it
  // is not there.
  private remove(position: number): boolean {
    if (this.blocks.length === 0) return false;
    const { index, at } = this.find(position, this.key(position));
    const block = this.blocks[index]!;
    if (at >= block.size || block.at[at] !== position) return false;
    block.at.copyWithin(at, at + 1, block.size);
    block.size -= 1;
    this.moved += block.size - at;
    if (block.size === 0) this.blocks.splice(index, 1);
    return true;
  }

  private insert(position: number, key: SortKey): void {
    if (this.blocks.length === 0) {
      this.blocks.push({ at: Int32Array.of(position), size: 1 });
      this.moved += 1;
      return;
    }
    const { index, at } = this.find(position, key);
    const block = this.blocks[index]!;
    if (block.size === block.at.length) {
      const room = new Int32Array(BLOCK_CAPACITY);
      room.set(block.at);
      block.at = room;
    }
    block.at.copyWithin(at + 1, at, block.size);
    block.at[at] = position;
    block.size += 1;
    this.moved += block.size - at;
    if (block.size > 2 * BLOCK_ROWS) {
      this.blocks.splice(index + 1, 0, { at: block.at.slice(BLOCK_ROWS, block.size), size: block.size - BLOCK_ROWS });
      block.size = BLOCK_ROWS;
      this.moved += BLOCK_ROWS;
    }
  }

  // The rows at places [start, end) of the order, as an array's `slice` gives them.
  slice(start = 0, end = this.length): PacketSummary[] {
    const [from, to] = this.range(start, end);
    const result: PacketSummary[] = [];
    this.read(from, to, result);
    return result;
  }

  // The same for the descending order: the ascending one read from its end, but each run of
  // equal keys still by ascending id, and rows of an empty text (a missing label or country)
  // still last.
  turned_slice(start = 0, end = this.length): PacketSummary[] {
    const [from, to] = this.range(start, end);
    const result: PacketSummary[] = [];
    const filled = this.filled();
    let place = from;
    while (place < Math.min(to, filled)) {
      // The run of the key at the mirrored place stands at [filled - run_end, filled - run_start)
      // in the turned order.
      const key = this.key_at(filled - 1 - place);
      const run_start = this.first(filled, (other) => !(other < key));
      const run_end = this.first(filled, (other) => other > key);
      const at = run_start + place - (filled - run_end);
      const take = Math.min(run_end - at, to - place);
      this.read(at, at + take, result);
      place += take;
    }
    if (place < to) this.read(place, to, result);
    return result;
  }

  private range(start: number, end: number): [number, number] {
    const from = Math.max(0, start < 0 ? this.length + start : start);
    const to = Math.min(this.length, end < 0 ? this.length + end : end);
    return [from, Math.max(from, to)];
  }

  // Appends the rows at places [from, to) to `result`.
  private read(from: number, to: number, result: PacketSummary[]): void {
    if (from >= to) return;
    let block = this.block_at(from);
    let offset = from - this.starts[block]!;
    let left = to - from;
    while (left > 0) {
      const { at, size } = this.blocks[block]!;
      const take = Math.min(size - offset, left);
      for (let i = 0; i < take; i += 1) result.push(this.rows[at[offset + i]!]!);
      left -= take;
      block += 1;
      offset = 0;
    }
  }

  // The key of the row at a position of the table, as the order holds it.
  private key(position: number): SortKey {
    return this.keys === null ? this.key_of(this.rows[position]!) : this.keys[position]!;
  }

  // The key of the row at a place of the order.
  private key_at(place: number): SortKey {
    const block = this.block_at(place);
    return this.key(this.blocks[block]!.at[place - this.starts[block]!]!);
  }

  // The first place before `end` whose key meets a test that, along the order, fails and then
  // holds; `end` when none does.
  private first(end: number, test: (key: SortKey) => boolean): number {
    let low = 0;
    let high = end;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (test(this.key_at(middle))) high = middle;
      else low = middle + 1;
    }
    return low;
  }

  // The rows before those of an empty text, which stay last in both directions.
  private filled(): number {
    return this.first(this.length, (key) => key === "");
  }

  // The index of the block that holds the row at a place of the order.
  private block_at(place: number): number {
    let low = 0;
    let high = this.starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >>> 1;
      if (this.starts[middle]! <= place) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  private count(): void {
    this.starts = new Array<number>(this.blocks.length);
    let total = 0;
    this.blocks.forEach((block, index) => {
      this.starts[index] = total;
      total += block.size;
    });
    this.length = total;
  }
}

// The rows of a SortedRows in descending order, read from its ascending one as the table asks.
export class TurnedRows implements TableRows {
  constructor(private readonly sorted: SortedRows) {}

  get length(): number {
    return this.sorted.length;
  }

  slice(start?: number, end?: number): PacketSummary[] {
    return this.sorted.turned_slice(start, end);
  }
}
