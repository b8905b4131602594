// The room each column's values in view need, kept while the rows scroll: a column widens when a
// wider value comes into view and does not narrow again until the table holds fewer rows (a
// clear, another file, a filter), so the columns do not shift under the pointer as one scrolls.
import { useState } from "react";

interface Kept {
  row_count: number;
  widths: readonly number[];
}

export function useWidestValues(row_count: number, measured: readonly number[]): readonly number[] {
  const [kept, set_kept] = useState<Kept>({ row_count, widths: measured });
  const fresh = row_count < kept.row_count || kept.widths.length !== measured.length;
  const wider = fresh || measured.some((width, index) => width > kept.widths[index]!);
  if (!wider) return kept.widths;
  // Kept from render to render as React advises for values derived from earlier renders: the
  // count is recorded only with a change of widths, so a growing capture draws once per poll.
  const widths = fresh ? measured : measured.map((width, index) => Math.max(width, kept.widths[index]!));
  set_kept({ row_count, widths });
  return widths;
}
