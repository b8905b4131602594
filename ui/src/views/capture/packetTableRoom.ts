// The room the packet table's values and headings take, measured for the rows in view: what
// column_widths fits the columns to.
import { remote_address } from "../../model/addressStats";
import type { PacketSummary } from "../../native/commands";
import type { Country } from "./lookups";
import { clock_time, type CaptureColumn, type ColumnId } from "./packetTableModel";
import { heading_width, text_width, type TextStyle } from "./textWidth";

export const CELL_TEXT: TextStyle = { size: 14 };
const HEADING_TEXT: TextStyle = { size: 12, weight: 500 };
// A cell's padding (px-1.5 on each side), and a pixel or two for what a canvas measures apart
// from the page's layout.
export const CELL_PADDING = 12;
const SLACK = 2;
// The flag before a country's name, and the gap after it.
const FLAG = 20 + 6;
const NO_LABEL = "+ Add label";

export const ADDRESS_COLUMNS: ReadonlySet<ColumnId> = new Set(["srcIp", "dstIp"]);

// The text a cell shows, as it is measured (figures of even width where the cell sets them so),
// or null for a cell whose room is not its text's.
function cell_text(row: PacketSummary, id: ColumnId): string | null {
  switch (id) {
    case "srcIp":
      return row.src;
    case "dstIp":
      return row.dst;
    case "srcPort":
      return row.srcPort === null ? "" : String(row.srcPort);
    case "dstPort":
      return row.dstPort === null ? "" : String(row.dstPort);
    case "protocol":
      return row.protocol;
    case "bytes":
      return String(row.length);
    case "time":
      return clock_time(row.time);
    default:
      return null;
  }
}

const EVEN_FIGURES: ReadonlySet<ColumnId> = new Set(["bytes", "time"]);

export function value_width(text: string, id: ColumnId): number {
  return text === "" ? 0 : text_width(text, CELL_TEXT, EVEN_FIGURES.has(id)) + CELL_PADDING + SLACK;
}

// The widest value in view of each shown column, in the order of `shown`.
export function values_in_view(
  rows: readonly PacketSummary[],
  shown: readonly CaptureColumn[],
  countries: ReadonlyMap<string, Country>,
): number[] {
  return shown.map((column) => {
    let widest = 0;
    if (column.id === "name") return 1; // every row shows its label or the way to add one
    for (const row of rows) {
      if (column.id === "country") {
        const name = countries.get(remote_address(row))?.name;
        if (name) widest = Math.max(widest, FLAG + text_width(name, CELL_TEXT) + CELL_PADDING + SLACK);
        continue;
      }
      widest = Math.max(widest, value_width(cell_text(row, column.id) ?? "", column.id));
    }
    return widest;
  });
}

// The heading's sort arrow may take the second line too.
export function heading_room(column: CaptureColumn): number {
  return heading_width(`${column.label} ↕`, HEADING_TEXT) + CELL_PADDING + SLACK;
}

// What a column that gives way keeps: the label column, the way to add a label whole.
export function least_room(column: CaptureColumn): number {
  return column.id === "name" ? text_width(NO_LABEL, CELL_TEXT) + CELL_PADDING + SLACK : FLAG + CELL_PADDING;
}
