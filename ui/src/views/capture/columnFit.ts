// Column widths in pixels for a table of a given width. Each column takes its weight's share;
// a column that must stay readable (addresses, times, countries) gets at least its minimum, and
// the room it needs comes from the columns that give way (labels, ports, filters), down to their
// own minimum. When even that is not enough, the table grows wider than its box and scrolls
// sideways rather than cutting what the list exists to show.
export interface FitColumn {
  weight: number;
  // Pixels.
  min: number;
  gives_way: boolean;
}

export function fit_widths(columns: readonly FitColumn[], total: number): number[] {
  const weights = columns.reduce((sum, column) => sum + column.weight, 0);
  const widths = columns.map((column) => (weights > 0 ? (total * column.weight) / weights : 0));
  let needed = 0;
  columns.forEach((column, index) => {
    if (widths[index]! < column.min) {
      needed += column.min - widths[index]!;
      widths[index] = column.min;
    }
  });
  const spare = columns.map((column, index) => (column.gives_way ? Math.max(0, widths[index]! - column.min) : 0));
  const all_spare = spare.reduce((sum, room) => sum + room, 0);
  if (needed > 0 && all_spare > 0) {
    const taken = Math.min(needed, all_spare);
    spare.forEach((room, index) => {
      widths[index]! -= (room / all_spare) * taken;
    });
  }
  return widths;
}
