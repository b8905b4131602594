// The Capture view's layout: which list is shown (the IP list or the packet table), its tab, and
// the packet table's sort order and visible columns (kept in local storage).
import { useMemo, useState } from "react";
import {
  load_visible_columns,
  next_sort,
  store_visible_columns,
  toggled_columns,
  type ColumnId,
  type SortOrder,
} from "./packetTableModel";

export type CaptureTab = "all" | "filtered";
export type CaptureMode = "ips" | "table";

export function useTableLayout() {
  const [mode, set_mode] = useState<CaptureMode>("ips");
  const [tab, set_tab] = useState<CaptureTab>("filtered");
  const [sort, set_sort] = useState<SortOrder | null>(null);
  const [columns, set_columns] = useState<ColumnId[]>(() => load_visible_columns());

  // One object while none of them changes, so the parts drawn from the layout alone keep still
  // while a capture runs.
  return useMemo(
    () => ({
      mode,
      tab,
      sort,
      columns,
      set_mode,
      set_tab,
      sort_by: (column: ColumnId) => set_sort((current) => next_sort(current, column)),
      toggle_column(id: ColumnId) {
        const next = toggled_columns(columns, id);
        if (next === null) return;
        set_columns(next);
        store_visible_columns(next);
      },
    }),
    [mode, tab, sort, columns],
  );
}
