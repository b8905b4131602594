// The packet table's sort worked out on numbers: each row's key becomes a whole-number rank (its
// place among the column's distinct values, the empty text after all of them), and the rows are
// placed by counting how many fall at each rank, in position order within a rank. That is the
// ascending order of `sort_rows` (compare_keys: empty texts last, equal keys by ascending id,
// which the table's rows keep as positions), in a few passes over typed arrays instead of
// comparing row objects through a function, which took more than a second at half a million
// rows. The order is the rows' positions, so no array of rows is made.
import type { PacketSummary } from "../../native/commands";
import { compare_keys, sort_key_of, type ColumnId, type SortKey, type SortLookups } from "./packetTableModel";

// Positions of rows in a column's ascending order, and the key of the row at each position for a
// column of texts (a number key is read from its row again when needed, which costs no more than
// reading it from a list of a million keys, and sorting makes no such list).
export interface RowOrder {
  order: Int32Array;
  keys: SortKey[] | null;
}

// The columns whose keys are numbers.
export function numbers_column(column: ColumnId): boolean {
  return column === "bytes" || column === "time" || column === "srcPort" || column === "dstPort";
}

// Whether the ids ascend with the position: then the position breaks ties as the id does. The
// table's rows arrive in id order, and Filtered Traffic keeps it.
function ids_ascend(rows: readonly PacketSummary[]): boolean {
  for (let i = 1; i < rows.length; i += 1) if (rows[i]!.id <= rows[i - 1]!.id) return false;
  return true;
}

// The text key of each row, made once per distinct field value for an address (its sort key is
// a regular expression and a padded text). The keys are pushed: JavaScriptCore keeps an array
// made at a length of a hundred thousand or more in its general array storage, whose reads and
// writes take slower paths than those of an array grown from empty.
function text_keys(rows: readonly PacketSummary[], column: ColumnId, lookups: SortLookups): SortKey[] {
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

interface Ranks {
  ranks: Int32Array;
  count: number;
}

// Each value's rank among the distinct values in ascending order, and the number of ranks; null
// when one is not a number. Whole numbers of a narrow range (sizes, ports) rank as themselves;
// values that never fall along the rows (capture times) rank in one pass; others through their
// sorted distinct values.
function number_ranks(values: Float64Array): Ranks | null {
  const size = values.length;
  let whole = true;
  let ascending = true;
  let low = Infinity;
  let high = -Infinity;
  for (let i = 0; i < size; i += 1) {
    const value = values[i]!;
    if (Number.isNaN(value)) return null;
    if (!Number.isInteger(value)) whole = false;
    if (i > 0 && value < values[i - 1]!) ascending = false;
    if (value < low) low = value;
    if (value > high) high = value;
  }
  const ranks = new Int32Array(size);
  if (size === 0) return { ranks, count: 0 };
  if (whole && high - low <= Math.max(1 << 16, 2 * size)) {
    for (let i = 0; i < size; i += 1) ranks[i] = values[i]! - low;
    return { ranks, count: high - low + 1 };
  }
  if (ascending) {
    let rank = 0;
    for (let i = 1; i < size; i += 1) ranks[i] = values[i] === values[i - 1] ? rank : ++rank;
    return { ranks, count: rank + 1 };
  }
  const distinct = values.slice().sort();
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

// Texts rank through their distinct values, which are few (addresses, countries, labels); the
// empty text gets the rank after the last. Null when a key is not a text.
function text_ranks(keys: readonly SortKey[]): Ranks | null {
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
// it, see TurnedRows).
export function sorted_order(rows: readonly PacketSummary[], column: ColumnId, lookups: SortLookups): RowOrder {
  const ascend = ids_ascend(rows);
  if (numbers_column(column)) {
    const key_of = sort_key_of(column, lookups) as (row: PacketSummary) => number;
    const values = new Float64Array(rows.length);
    for (let i = 0; i < rows.length; i += 1) values[i] = key_of(rows[i]!);
    const ranked = ascend ? number_ranks(values) : null;
    return { order: ranked ? counted_order(ranked) : compared_order(rows, (i) => values[i]!), keys: null };
  }
  const keys = text_keys(rows, column, lookups);
  const ranked = ascend ? text_ranks(keys) : null;
  return { order: ranked ? counted_order(ranked) : compared_order(rows, (i) => keys[i]!), keys };
}

// The positions placed by counting how many fall at each rank, in position order within a rank.
function counted_order({ ranks, count }: Ranks): Int32Array {
  const size = ranks.length;
  const place = new Int32Array(count + 1);
  for (let i = 0; i < size; i += 1) place[ranks[i]! + 1]! += 1;
  for (let rank = 1; rank <= count; rank += 1) place[rank]! += place[rank - 1]!;
  const order = new Int32Array(size);
  for (let i = 0; i < size; i += 1) order[place[ranks[i]!]!++] = i;
  return order;
}

// The order by comparing keys, for rows whose ids do not ascend with their positions (equal keys
// then go by id, not by position) or whose keys do not rank.
function compared_order(rows: readonly PacketSummary[], key_at: (position: number) => SortKey): Int32Array {
  const order = new Int32Array(rows.length);
  for (let i = 0; i < order.length; i += 1) order[i] = i;
  return order.sort((a, b) => compare_keys(1, key_at(a), rows[a]!.id, key_at(b), rows[b]!.id));
}
