// Numbers for keys of five whole numbers, in the order first seen: a flow (its two addresses'
// numbers, its ports and protocol), or what decides a flow's verdict under the filters. The keys
// are kept in one column and found again through an open-addressing table of number + 1 per slot
// (0 for an empty one, a power of two long): numbers rather than a text key per flow, as a
// capture of mostly new addresses makes a flow of nearly every row.
import { grow_int } from "./trafficColumns";

// Numbers per key in `keys`.
export const KEY_WIDTH = 5;

// The slot of `table` that holds the key with these numbers in `keys`, or the empty slot where it
// goes.
function key_slot(table: Int32Array, keys: Int32Array, a: number, b: number, c: number, d: number, e: number): number {
  let h = Math.imul(a, 0x9e3779b1) ^ Math.imul(b + 0x7f4a7c15, 0x85ebca6b);
  h ^= Math.imul((c << 16) ^ d ^ (e << 24), 0xc2b2ae35);
  h ^= h >>> 16;
  h = Math.imul(h, 0x7feb352d);
  const mask = table.length - 1;
  let slot = (h ^ (h >>> 15)) & mask;
  for (;;) {
    const entry = table[slot]!;
    if (entry === 0) return slot;
    const at = (entry - 1) * KEY_WIDTH;
    if (keys[at] === a && keys[at + 1] === b && keys[at + 2] === c && keys[at + 3] === d && keys[at + 4] === e) {
      return slot;
    }
    slot = (slot + 1) & mask;
  }
}

export class KeyNumbers {
  // KEY_WIDTH numbers per key, by its number.
  keys = new Int32Array(0);
  count = 0;
  private table = new Int32Array(0);
  // Where the key last found missing goes (see `add`).
  private slot = 0;

  // The key's number, or -1 when it has none yet.
  find(a: number, b: number, c: number, d: number, e: number): number {
    if (this.count * 2 >= this.table.length) this.grow();
    this.slot = key_slot(this.table, this.keys, a, b, c, d, e);
    return this.table[this.slot]! - 1;
  }

  // Numbers the key `find` last found missing, no key having been added since.
  add(a: number, b: number, c: number, d: number, e: number): number {
    return this.keep(this.slot, a, b, c, d, e);
  }

  // The key's number, numbered when new: one search of the table, as most keys of a capture of
  // new addresses are new.
  number(a: number, b: number, c: number, d: number, e: number): number {
    if (this.count * 2 >= this.table.length) this.grow();
    const slot = key_slot(this.table, this.keys, a, b, c, d, e);
    const entry = this.table[slot]!;
    return entry !== 0 ? entry - 1 : this.keep(slot, a, b, c, d, e);
  }

  private keep(slot: number, a: number, b: number, c: number, d: number, e: number): number {
    const id = this.count;
    this.count += 1;
    const keys = (this.keys = grow_int(this.keys, this.count, KEY_WIDTH));
    const at = id * KEY_WIDTH;
    keys[at] = a;
    keys[at + 1] = b;
    keys[at + 2] = c;
    keys[at + 3] = d;
    keys[at + 4] = e;
    this.table[slot] = id + 1;
    return id;
  }

  // A table for the keys numbered so far, with room to grow.
  private grow(): void {
    let size = 1024;
    while (size <= this.count * 3) size *= 2;
    const table = new Int32Array(size);
    const keys = this.keys;
    for (let id = 0; id < this.count; id += 1) {
      const at = id * KEY_WIDTH;
      table[key_slot(table, keys, keys[at]!, keys[at + 1]!, keys[at + 2]!, keys[at + 3]!, keys[at + 4]!)] = id + 1;
    }
    this.table = table;
  }
}
