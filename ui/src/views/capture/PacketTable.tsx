// The packet table's component (its pure model is packetTableModel.ts): only the rows in view are
// drawn, scroll updates at most once per frame.
import { memo, useLayoutEffect, useMemo, useRef, useState } from "react";
import { EmptyState, FlagBadge, NetworkIcon } from "../../components";
import { is_local_address } from "../../model/address";
import { remote_address } from "../../model/addressStats";
import type { PacketSummary } from "../../native/commands";
import { LabelInput } from "./LabelInput";
import { ADDRESS_COLUMNS, heading_room, least_room, value_width, values_in_view } from "./packetTableRoom";
import { useScrollWindow } from "./useScrollWindow";
import { useWidestValues } from "./useWidestValues";
import type { Country } from "./lookups";
import {
  CAPTURE_COLUMNS,
  clock_time,
  type CaptureColumn,
  column_widths,
  ROW_HEIGHT,
  sort_arrow,
  sort_title,
  visible_range,
  type ColumnId,
  type SortOrder,
  type TableRows,
} from "./packetTableModel";

export type PacketTableProps = {
  rows: TableRows;
  columns: readonly ColumnId[];
  sort: SortOrder | null;
  labels: ReadonlyMap<string, string>;
  countries: ReadonlyMap<string, Country>;
  empty: { title: string; body: string };
  onSort: (column: ColumnId) => void;
  onSaveLabel: (address: string, text: string) => void;
  onCopy: (text: string, what: string) => void;
};

const COPY_TITLE = "Double-click to copy";
// The header row's height, fixed so that the scroll range can be worked out without measuring.
const HEAD_HEIGHT = 32;

export function PacketTable(props: PacketTableProps) {
  const { rows, columns, sort, labels, countries } = props;
  const { scroller, on_scroll, scroll_top, height, width } = useScrollWindow(rows.length);
  // The row whose label is being edited, and the address the label is for (null while the user
  // still has to pick one of a row between two local addresses).
  const [editing, set_editing] = useState<Editing | null>(null);

  // The handlers rows call, the same object on every render, so unchanged rows are not drawn again.
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  const [actions] = useState<RowActions>(() => ({
    copy: (text, what) => latest.current.onCopy(text, what),
    save_label: (address, text) => latest.current.onSaveLabel(address, text),
    edit: set_editing,
  }));
  const shown = useMemo(() => CAPTURE_COLUMNS.filter((column) => columns.includes(column.id)), [columns]);

  // The columns fit the values in view (see fit_widths); the widths stay one object while neither
  // they nor the table's width change, so the rows in view are not drawn again.
  const { start, end } = visible_range(scroll_top, height, rows.length);
  const in_view = rows.slice(start, end);
  const needs = useWidestValues(rows.length, values_in_view(in_view, shown, countries));
  const widths = useMemo(() => {
    const at = new Map(shown.map((column, index) => [column.id, index]));
    const room = {
      need: (column: CaptureColumn) => needs[at.get(column.id)!] ?? 0,
      heading: heading_room,
      least: least_room,
    };
    return column_widths(shown, room, width);
  }, [shown, needs, width]);

  if (rows.length === 0) {
    return <EmptyState icon={<NetworkIcon size={24} />} title={props.empty.title} body={props.empty.body} />;
  }

  const table_width = shown.reduce((sum, column) => sum + widths[column.id]!, 0);

  return (
    <div
      ref={scroller}
      onScroll={on_scroll}
      className="relative min-h-0 flex-1 overflow-auto rounded-md border border-border"
    >
      {/* The scroll range comes from this empty box, not from the table: a poll that adds rows
          changes its height alone, and the table, which holds only the rows in view and sits at
          their offset, is neither laid out nor painted again. */}
      <div
        aria-hidden="true"
        className="pointer-events-none absolute top-0 left-0 w-px"
        style={{ height: HEAD_HEIGHT + rows.length * ROW_HEIGHT }}
      />
      <table
        className="table-fixed text-sm"
        style={{ width: width > 0 ? table_width : "100%", marginTop: start * ROW_HEIGHT }}
        aria-label="Captured packets"
        aria-rowcount={rows.length + 1}
      >
        <colgroup>
          {shown.map((column) => (
            <col key={column.id} style={{ width: widths[column.id] }} />
          ))}
        </colgroup>
        <thead className="text-xs text-muted">
          <tr style={{ height: HEAD_HEIGHT }}>
            {/* A heading wider than its column takes a second line rather than being cut. */}
            {shown.map((column) => (
              <th
                key={column.id}
                className={
                  "sticky top-0 z-10 bg-table-head px-1.5 py-0.5 leading-[14px] font-medium " +
                  (column.align === "right" ? "text-right" : "text-left")
                }
                aria-sort={
                  sort?.column === column.id ? (sort.direction === "asc" ? "ascending" : "descending") : undefined
                }
              >
                <button
                  type="button"
                  className="max-w-full"
                  title={sort_title(sort, column)}
                  onClick={() => props.onSort(column.id)}
                >
                  {column.label} <span aria-hidden="true">{sort_arrow(sort, column.id)}</span>
                </button>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {in_view.map((row) => (
            <PacketRow
              key={row.id}
              row={row}
              shown={shown}
              widths={widths}
              labels={labels}
              country={countries.get(remote_address(row))}
              editing={editing?.row === row.id ? editing : null}
              actions={actions}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
}

type Editing = { row: number; address: string | null };

interface RowActions {
  copy(text: string, what: string): void;
  save_label(address: string, text: string): void;
  edit(editing: Editing | null): void;
}

interface CellContext {
  // Each shown column's width in pixels.
  widths: Record<string, number>;
  labels: ReadonlyMap<string, string>;
  country: Country | undefined;
  // This row's label edit, if one is open.
  editing: Editing | null;
  actions: RowActions;
}

// One row, drawn again only when what it shows changes: a poll that adds rows elsewhere leaves
// the rows in view alone.
const PacketRow = memo(function PacketRow({
  row,
  shown,
  ...context
}: CellContext & { row: PacketSummary; shown: readonly CaptureColumn[] }) {
  return (
    <tr data-row-id={row.id} className="border-t border-border" style={{ height: ROW_HEIGHT }}>
      {shown.map((column) => (
        <td
          key={column.id}
          className={
            (ADDRESS_COLUMNS.has(column.id) ? "px-1.5 " : "truncate px-1.5 ") +
            (column.align === "right" ? "text-right tabular-nums" : "")
          }
        >
          {cell(row, column.id, context)}
        </td>
      ))}
    </tr>
  );
});

function cell(row: PacketSummary, id: ColumnId, { widths, labels, country, editing, actions }: CellContext) {
  const remote = remote_address(row);
  const copy = (text: string, what: string) => ({
    title: COPY_TITLE,
    onDoubleClick: () => actions.copy(text, what),
  });
  // An address shows whole: on one line where its column has the room, else on two in a smaller
  // type (the row's height holds two such lines).
  const address = (text: string, what: string) => (
    <span
      {...copy(text, what)}
      className={
        value_width(text, id) > widths[id]! ? "line-clamp-2 text-xs leading-[13px] break-all" : "block truncate"
      }
    >
      {text}
    </span>
  );
  switch (id) {
    case "name": {
      // Between two local addresses either end may be this computer: the user picks which
      // address the label is for, and the cell names it.
      const both_local = is_local_address(row.src) && is_local_address(row.dst);
      const labelled = both_local ? [row.src, row.dst].find((address) => labels.has(address)) : remote;
      const target = labelled ?? null;
      const label = target !== null ? (labels.get(target) ?? "") : "";
      if (editing !== null) {
        if (editing.address === null) {
          return (
            <span className="flex items-center gap-1" role="group" aria-label="Label which address">
              {[row.src, row.dst].map((address) => (
                <button
                  key={address}
                  type="button"
                  className="truncate rounded border border-border px-1.5 text-xs hover:text-text"
                  onClick={() => actions.edit({ row: row.id, address })}
                  onKeyDown={(event) => {
                    if (event.key === "Escape") actions.edit(null);
                  }}
                >
                  {address}
                </button>
              ))}
            </span>
          );
        }
        const address = editing.address;
        return (
          <LabelInput
            initial={labels.get(address) ?? ""}
            onDone={(text) => {
              actions.edit(null);
              if (text !== null) actions.save_label(address, text);
            }}
          />
        );
      }
      const shown_text = label !== "" && both_local ? `${label} · ${target}` : label;
      return (
        <button
          type="button"
          className="flex max-w-full text-left"
          title={
            label !== ""
              ? `Change the label for ${target}. Saved in IP Storage.`
              : both_local
                ? `Add a label for ${row.src} or ${row.dst}. Saved in IP Storage.`
                : `Add a label for ${remote}. Saved in IP Storage.`
          }
          onClick={() => actions.edit({ row: row.id, address: both_local ? null : remote })}
        >
          {/* The button's title says what a click does; the label, cut short in a narrow column, is
              read in full on hover over its text. */}
          {label !== "" ? (
            <span className="truncate" title={shown_text}>
              {shown_text}
            </span>
          ) : (
            <span className="truncate text-muted">+ Add label</span>
          )}
        </button>
      );
    }
    case "srcIp":
      return address(row.src, "the source address");
    case "srcPort":
      return (
        <span {...copy(row.srcPort === null ? "" : String(row.srcPort), "the source port")}>{row.srcPort ?? ""}</span>
      );
    case "dstIp":
      return address(row.dst, "the destination address");
    case "dstPort":
      return (
        <span {...copy(row.dstPort === null ? "" : String(row.dstPort), "the destination port")}>
          {row.dstPort ?? ""}
        </span>
      );
    case "country": {
      return (
        <span className="flex items-center gap-1.5" title={country?.code}>
          <FlagBadge code={country?.code} />
          <span className="truncate">{country?.name ?? ""}</span>
        </span>
      );
    }
    case "protocol":
      return row.protocol;
    case "bytes":
      return <span {...copy(String(row.length), "the size")}>{row.length}</span>;
    case "time": {
      const text = clock_time(row.time);
      return <span {...copy(text, "the time")}>{text}</span>;
    }
  }
}
