// The packet table's sort worked out on numbers: each row's key becomes a whole-number rank (its
// place among the column's distinct values, the empty text after all of them), and the rows are
// placed by counting how many fall at each rank, in position order within a rank. That is the
// ascending order of `sort_rows` (compare_keys: empty texts last, equal keys by ascending id,
// which the table's rows keep as positions), in a few passes over typed arrays instead of
// comparing row objects through a function, which took more than a second at half a million
// rows. The order is the rows' positions, so no array of rows is made.
import type { PacketSummary } from "../../native/commands";
import { compare_keys, sort_key_of, type ColumnId, type SortKey, type SortLookups } from "./packetTableModel";

// Positions of rows in a column's ascending order, and the key of the row at each position.
export interface RowOrder {
  order: Int32Array;
  keys: SortKey[];
}

// Whether the ids ascend with the position: then the position breaks ties as the id does. The
// table's rows arrive in id order, and Filtered Traffic keeps it.
function ids_ascend(rows: readonly PacketSummary[]): boolean {
  for (let i = 1; i < rows.length; i += 1) if (rows[i]!.id <= rows[i - 1]!.id) return false;
  return true;
}

// The key of each row. A column's text key depends on one field, so it is made once per distinct
// field value (an address sort key is a regular expression and a padded text). The keys are
// pushed: an array made at its length of more than about a hundred thousand is a slow sparse
// kind in JavaScriptCore.
function keys_of(rows: readonly PacketSummary[], column: ColumnId, lookups: SortLookups): SortKey[] {
  const key_of = sort_key_of(column, lookups);
  const keys: SortKey[] = [];
  if (column === "srcIp" || column === "dstIp") {
    const known = new Map<string, SortKey>();
    const field = column === "srcIp" ? "src" : "dst";
    for (let i = 0; i < rows.length; i += 1) {
      const address = rows[i]![field];
      let key = known.get(address);
      if (key === undefined) {
        key = key_of(rows[i]!);
        known.set(address, key);
      }
      keys.push(key);
    }
    return keys;
  }
  for (let i = 0; i < rows.length; i += 1) keys.push(key_of(rows[i]!));
  return keys;
}

// Each key's rank among the distinct keys in ascending order, and the number of ranks; the empty
// text gets the rank after the last. Null when the keys are not all numbers or all texts.
function ranks_of(keys: readonly SortKey[]): { ranks: Int32Array; count: number } | null {
  if (keys.length === 0) return { ranks: new Int32Array(0), count: 0 };
  return typeof keys[0] === "number" ? number_ranks(keys) : text_ranks(keys);
}

// Whole numbers of a narrow range (sizes, ports) rank as themselves; keys that never fall along
// the rows (capture times) rank in one pass; others through their sorted distinct values.
function number_ranks(keys: readonly SortKey[]): { ranks: Int32Array; count: number } | null {
  const size = keys.length;
  let whole = true;
  let ascending = true;
  let low = Infinity;
  let high = -Infinity;
  let last = -Infinity;
  for (let i = 0; i < size; i += 1) {
    const key = keys[i];
    if (typeof key !== "number" || Number.isNaN(key)) return null;
    if (!Number.isInteger(key)) whole = false;
    if (key < last) ascending = false;
    if (key < low) low = key;
    if (key > high) high = key;
    last = key;
  }
  const values = keys as readonly number[];
  const ranks = new Int32Array(size);
  if (whole && high - low <= Math.max(1 << 16, 2 * size)) {
    for (let i = 0; i < size; i += 1) ranks[i] = values[i]! - low;
    return { ranks, count: high - low + 1 };
  }
  if (ascending) {
    let rank = 0;
    for (let i = 1; i < size; i += 1) ranks[i] = values[i] === values[i - 1] ? rank : ++rank;
    return { ranks, count: rank + 1 };
  }
  const distinct = Float64Array.from(values).sort();
  let count = 0;
  for (let i = 0; i < size; i += 1) if (i === 0 || distinct[i] !== distinct[i - 1]) distinct[count++] = distinct[i]!;
  for (let i = 0; i < size; i += 1) {
    const value = values[i]!;
    let at = 0;
    let end = count - 1;
    while (at < end) {
      const middle = (at + end) >>> 1;
      if (distinct[middle]! < value) at = middle + 1;
      else end = middle;
    }
    ranks[i] = at;
  }
  return { ranks, count };
}

// Texts rank through their distinct values, which are few (addresses, countries, labels).
function text_ranks(keys: readonly SortKey[]): { ranks: Int32Array; count: number } | null {
  const rank_of = new Map<string, number>();
  for (const key of keys) {
    if (typeof key !== "string") return null;
    if (key !== "") rank_of.set(key, 0);
  }
  const texts = [...rank_of.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  texts.forEach((text, rank) => rank_of.set(text, rank));
  const count = texts.length;
  const ranks = new Int32Array(keys.length);
  for (let i = 0; i < keys.length; i += 1) {
    const key = keys[i] as string;
    ranks[i] = key === "" ? count : rank_of.get(key)!;
  }
  return { ranks, count: count + 1 };
}

// The column's order of the rows as their positions, ascending (the other direction is read from
// it, see TurnedRows), and each row's key by its position.
export function sorted_order(rows: readonly PacketSummary[], column: ColumnId, lookups: SortLookups): RowOrder {
  const keys = keys_of(rows, column, lookups);
  const ranked = ids_ascend(rows) ? ranks_of(keys) : null;
  if (ranked === null) return { order: compared_order(rows, keys), keys };
  const size = rows.length;
  const { ranks, count } = ranked;
  const place = new Int32Array(count + 1);
  for (let i = 0; i < size; i += 1) place[ranks[i]! + 1]! += 1;
  for (let rank = 1; rank <= count; rank += 1) place[rank]! += place[rank - 1]!;
  const order = new Int32Array(size);
  for (let i = 0; i < size; i += 1) order[place[ranks[i]!]!++] = i;
  return { order, keys };
}

// The order by comparing keys, for rows whose ids do not ascend with their positions (equal keys
// then go by id, not by position) or whose keys do not rank.
function compared_order(rows: readonly PacketSummary[], keys: readonly SortKey[]): Int32Array {
  const order = new Int32Array(rows.length);
  for (let i = 0; i < order.length; i += 1) order[i] = i;
  return order.sort((a, b) => compare_keys(1, keys[a]!, rows[a]!.id, keys[b]!, rows[b]!.id));
}
