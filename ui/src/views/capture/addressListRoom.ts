// The IP list's columns and the room their values and headings take, measured for the rows in
// view: what fit_widths fits the list to.
import type { AddressStats } from "../../model/addressStats";
import type { FitColumn, FitKind } from "./columnFit";
import type { Country, IpDetails } from "./lookups";
import { shown_counts, shown_ports, shown_protocols, vpn_text } from "./addressTexts";
import { text_width, type TextStyle } from "./textWidth";

const CELL_TEXT: TextStyle = { size: 14 };
const SMALL_TEXT: TextStyle = { size: 12 };
const HEADING_TEXT: TextStyle = { size: 12, weight: 600 };
// A cell's padding (px-2 on each side), and a pixel or two for what a canvas measures apart from
// the page's layout.
const PADDING = 16;
const SLACK = 2;
// The flag before a country's name, the online dot before a label, and the gaps after them.
const FLAG = 20 + 6;
const DOT = 8 + 6;
const NO_LABEL = "+ Add label";
// The likely host's crown (16 pixels and px-1).
const CROWN = 26;

export interface ListLookups {
  names: ReadonlyMap<string, string>;
  geo: ReadonlyMap<string, Country>;
  details: ReadonlyMap<string, IpDetails>;
  // Whether the Filter column is shown.
  filter: boolean;
}

interface ListColumn {
  heading: string;
  kind: FitKind;
  weight: number;
  // The text a row shows in the column, as it is measured, or "" for none.
  text(entry: AddressStats, lookups: ListLookups): string;
  // The room around the text; figures of even width; the smaller type.
  extra?: number;
  even_figures?: boolean;
  small?: boolean;
  // The room a column that gives way keeps.
  least?: number;
}

// The list's columns in order, with their weights.
const LIST_COLUMNS: readonly ListColumn[] = [
  {
    heading: "Label",
    kind: "gives_way",
    weight: 14,
    text: (entry, { names }) => names.get(entry.address) || NO_LABEL,
    extra: DOT,
  },
  { heading: "", kind: "short", weight: 3, text: () => "", least: CROWN },
  { heading: "IP address", kind: "address", weight: 12, text: (entry) => entry.address },
  { heading: "Type", kind: "short", weight: 6, text: shown_protocols },
  { heading: "Port", kind: "short", weight: 7, text: shown_ports, even_figures: true },
  {
    heading: "Country",
    kind: "gives_way",
    weight: 11,
    text: (entry, { geo }) => geo.get(entry.address)?.name ?? "",
    extra: FLAG,
    least: FLAG,
  },
  {
    heading: "City",
    kind: "gives_way",
    weight: 10,
    text: (entry, { details }) => details.get(entry.address)?.city ?? "",
  },
  {
    heading: "ISP",
    kind: "gives_way",
    weight: 14,
    text: (entry, { details }) => details.get(entry.address)?.isp ?? "",
  },
  { heading: "VPN", kind: "short", weight: 7, text: (entry, { details }) => vpn_text(details.get(entry.address)) },
  { heading: "In / out", kind: "short", weight: 9, text: shown_counts, even_figures: true },
  {
    heading: "Filter",
    kind: "short",
    weight: 7,
    text: (_, { filter }) => (filter ? "Hidden" : ""),
    small: true,
  },
];

export const LIST_COLUMN_COUNT = LIST_COLUMNS.length;
export const ADDRESS_COLUMN = 2;

// The widest value in view of each column, in the list's order.
export function list_values_in_view(rows: readonly AddressStats[], lookups: ListLookups): number[] {
  return LIST_COLUMNS.map((column) => {
    let widest = 0;
    for (const entry of rows) {
      const text = column.text(entry, lookups);
      if (text !== "") {
        const style = column.small ? SMALL_TEXT : CELL_TEXT;
        widest = Math.max(widest, text_width(text, style, column.even_figures) + (column.extra ?? 0));
      }
    }
    return widest === 0 ? 0 : widest + PADDING + SLACK;
  });
}

export function list_fit(needs: readonly number[], filter: boolean): FitColumn[] {
  return LIST_COLUMNS.map((column, index) => {
    const heading = column.heading === "Filter" && !filter ? "" : column.heading;
    // The label column keeps the way to add a label whole.
    const least = column.heading === "Label" ? DOT + text_width(NO_LABEL, CELL_TEXT) + PADDING + SLACK : column.least;
    return {
      kind: column.kind,
      weight: column.weight,
      need: column.kind === "short" && column.least !== undefined ? column.least : needs[index]!,
      // The list's headings stay on one line, so that its header row keeps its height.
      heading: heading === "" ? 0 : text_width(heading, HEADING_TEXT) + PADDING + SLACK,
      least,
    };
  });
}

// Whether an address takes two lines in a column `width` pixels wide.
export function address_wraps(address: string, width: number): boolean {
  return text_width(address, CELL_TEXT) + PADDING + SLACK > width;
}
