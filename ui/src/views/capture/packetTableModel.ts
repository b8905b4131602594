// The packet table's pure model, apart from its component (PacketTable.tsx): the columns (with the
// visible set kept in local storage), the sort order and the rows it draws.
import type { PacketSummary } from "../../native/commands";
import { fit_widths, type FitColumn } from "./columnFit";

// `kind` says how a column fits a narrow window (see fit_widths): short values keep their room,
// addresses keep theirs while the label and the country give way.
export const CAPTURE_COLUMNS = [
  { id: "name", label: "Label", weight: 14, align: "left", kind: "gives_way" },
  { id: "srcIp", label: "Source IP", weight: 13, align: "left", kind: "address" },
  { id: "srcPort", label: "Source port", weight: 10, align: "left", kind: "short" },
  { id: "dstIp", label: "Destination IP", weight: 13, align: "left", kind: "address" },
  { id: "dstPort", label: "Destination port", weight: 12, align: "left", kind: "short" },
  { id: "country", label: "Country", weight: 14, align: "left", kind: "gives_way" },
  { id: "protocol", label: "Protocol", weight: 8, align: "left", kind: "short" },
  { id: "bytes", label: "Bytes", weight: 7, align: "right", kind: "short" },
  { id: "time", label: "Time", weight: 10, align: "right", kind: "short" },
] as const;

export type ColumnId = (typeof CAPTURE_COLUMNS)[number]["id"];
export type CaptureColumn = (typeof CAPTURE_COLUMNS)[number];

export const COLUMN_WIDTHS: Record<ColumnId, number> = Object.fromEntries(
  CAPTURE_COLUMNS.map((column) => [column.id, column.weight]),
) as Record<ColumnId, number>;

export const COLUMNS_KEY = "capture-columns-v2";
const ALL_COLUMN_IDS: ColumnId[] = CAPTURE_COLUMNS.map((column) => column.id);

function canonical(ids: Iterable<unknown>): ColumnId[] {
  const wanted = new Set(ids);
  return ALL_COLUMN_IDS.filter((id) => wanted.has(id));
}

export function load_visible_columns(storage: Pick<Storage, "getItem"> | null = safe_storage()): ColumnId[] {
  try {
    const stored: unknown = JSON.parse(storage?.getItem(COLUMNS_KEY) ?? "null");
    if (Array.isArray(stored)) {
      const ids = canonical(stored);
      if (ids.length > 0) return ids;
    }
  } catch {
    // A value that does not parse shows every column.
  }
  return [...ALL_COLUMN_IDS];
}

// The visible set with one column switched, or null when that would hide the last column.
export function toggled_columns(visible: readonly ColumnId[], id: ColumnId): ColumnId[] | null {
  const next = visible.includes(id) ? visible.filter((other) => other !== id) : [...visible, id];
  const ids = canonical(next);
  return ids.length === 0 ? null : ids;
}

export function store_visible_columns(
  ids: readonly ColumnId[],
  storage: Pick<Storage, "setItem"> | null = safe_storage(),
): void {
  try {
    storage?.setItem(COLUMNS_KEY, JSON.stringify(ids));
  } catch {
    // Storage failures are ignored; the choice holds for this visit.
  }
}

function safe_storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// Each visible column's width in pixels for a table `total` pixels wide, from the room its values
// in view and its heading need (see fit_widths).
export function column_widths(
  shown: readonly CaptureColumn[],
  room: {
    need(column: CaptureColumn): number;
    heading(column: CaptureColumn): number;
    least(column: CaptureColumn): number;
  },
  total: number,
): Record<string, number> {
  const fits: FitColumn[] = shown.map((column) => ({
    kind: column.kind,
    weight: column.weight,
    need: room.need(column),
    heading: room.heading(column),
    least: room.least(column),
  }));
  const widths = fit_widths(fits, total);
  return Object.fromEntries(shown.map((column, index) => [column.id, widths[index]!]));
}

export type SortDirection = "asc" | "desc";
export interface SortOrder {
  column: ColumnId;
  direction: SortDirection;
}

// Not sorted by it → ascending → descending → no sort.
export function next_sort(sort: SortOrder | null, column: ColumnId): SortOrder | null {
  if (!sort || sort.column !== column) return { column, direction: "asc" };
  if (sort.direction === "asc") return { column, direction: "desc" };
  return null;
}

export function sort_title(sort: SortOrder | null, column: CaptureColumn): string {
  if (sort?.column === column.id) {
    return sort.direction === "asc" ? "Sorted A to Z. Click for Z to A." : "Sorted Z to A. Click to clear.";
  }
  return `Sort by ${column.label.toLowerCase()}`;
}

export function sort_arrow(sort: SortOrder | null, column: ColumnId): string {
  if (sort?.column !== column) return "↕";
  return sort.direction === "asc" ? "▲" : "▼";
}

const DOTTED_QUAD = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

// IPv4 addresses sort numerically and before every other address.
export function address_sort_key(address: string): string {
  const quad = DOTTED_QUAD.exec(address);
  if (quad)
    return (
      "0" +
      quad
        .slice(1, 5)
        .map((part) => part.padStart(3, "0"))
        .join(".")
    );
  return "1" + address.toLowerCase();
}

export interface SortLookups {
  label(row: PacketSummary): string | undefined;
  country_name(row: PacketSummary): string | undefined;
}

export type SortKey = string | number;

export function sort_key_of(column: ColumnId, lookups: SortLookups): (row: PacketSummary) => SortKey {
  switch (column) {
    case "name":
      return (row) => (lookups.label(row) ?? "").toLowerCase();
    case "srcIp":
      return (row) => address_sort_key(row.src);
    case "dstIp":
      return (row) => address_sort_key(row.dst);
    case "srcPort":
      return (row) => row.srcPort ?? -1;
    case "dstPort":
      return (row) => row.dstPort ?? -1;
    case "country":
      return (row) => (lookups.country_name(row) ?? "").toLowerCase();
    case "protocol":
      return (row) => row.protocol;
    case "bytes":
      return (row) => row.length;
    case "time":
      return (row) => row.time;
  }
}

// Whether the column's order depends on look-ups that arrive later.
export function sort_uses_lookups(column: ColumnId): "labels" | "countries" | null {
  if (column === "name") return "labels";
  if (column === "country") return "countries";
  return null;
}

// The rows a table shows: an array, or rows kept in a sort order (SortedRows).
export type TableRows = Pick<readonly PacketSummary[], "length" | "slice">;

// Rows in a sort order, with each row's sort key at the same index.
export interface KeyedRows {
  rows: PacketSummary[];
  keys: SortKey[];
}

export function direction_sign(direction: SortDirection): number {
  return direction === "asc" ? 1 : -1;
}

// Empty texts after everything else in both directions; equal keys by ascending id.
export function compare_keys(sign: number, key_a: SortKey, id_a: number, key_b: SortKey, id_b: number): number {
  const empty_a = key_a === "";
  const empty_b = key_b === "";
  if (empty_a !== empty_b) return empty_a ? 1 : -1;
  if (key_a === key_b) return id_a - id_b;
  return (key_a < key_b ? -1 : 1) * sign;
}

export function sort_rows(rows: readonly PacketSummary[], sort: SortOrder, lookups: SortLookups): KeyedRows {
  const key_of = sort_key_of(sort.column, lookups);
  const sign = direction_sign(sort.direction);
  const keys = rows.map(key_of);
  const order = rows.map((_row, index) => index);
  order.sort((a, b) => compare_keys(sign, keys[a]!, rows[a]!.id, keys[b]!, rows[b]!.id));
  return { rows: order.map((index) => rows[index]!), keys: order.map((index) => keys[index]!) };
}

export const ROW_HEIGHT = 30;

// The rows drawn for a scroll offset and a visible height: ten above the view and about ten below.
export function visible_range(
  scroll_top: number,
  height: number,
  count: number,
  row_height: number = ROW_HEIGHT,
): { start: number; end: number } {
  const start = Math.max(0, Math.floor(scroll_top / row_height) - 10);
  const end = Math.min(count, start + Math.ceil(height / row_height) + 20);
  return { start, end: Math.max(start, end) };
}

export function clock_time(time: number): string {
  const date = new Date(time * 1000);
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}
