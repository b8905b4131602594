// Column widths in pixels for a table of a given width.
//
// Short values (ports, protocols, sizes, times, counts) are given exactly the room they need and
// never less. The rest of the table is shared by the other columns' weights, each keeping the room
// its values in view need where the table has that much, except that:
// - an address keeps the room its longest value needs on one line; when the window is too narrow
//   for that, the room comes from the columns that give way (label, country, city, operator) down
//   to their minimum, and past that the address takes two lines in a smaller type, and the
//   columns that give way shrink to their headings;
// - a column with no value in view takes no more than its heading.
// When even the minimums do not fit, the table grows wider than its box and scrolls sideways
// rather than cutting what the list exists to show.
export type FitKind = "short" | "address" | "gives_way";

export interface FitColumn {
  kind: FitKind;
  weight: number;
  // Pixels the widest value in view needs on one line, padding included; 0 when none is shown.
  need: number;
  // Pixels the heading needs (headings wrap, so: its longest word), padding included.
  heading: number;
  // Pixels a column that gives way keeps (its heading's, when that is more).
  least?: number;
}

// The room an address needs on two lines of the smaller type, from its room on one line.
export const TWO_LINE_SHARE = 0.5 * (12 / 14);
const TWO_LINE_SLACK = 12;

export function two_line_need(need: number): number {
  return Math.ceil(need * TWO_LINE_SHARE) + TWO_LINE_SLACK;
}

export function fit_widths(columns: readonly FitColumn[], total: number): number[] {
  const widths = columns.map((column) => (column.kind === "short" ? Math.max(column.need, column.heading) : 0));
  const short_room = widths.reduce((sum, width) => sum + width, 0);
  const room = Math.max(0, total - short_room);

  const flexible = columns.flatMap((column, index) => (column.kind === "short" ? [] : [index]));
  if (flexible.length === 0) {
    // Short values alone: the room over is theirs, by weight.
    const needs = [...widths];
    share_by_weight(
      columns,
      columns.map((_, index) => index),
      room + short_room,
      widths,
      (index) => needs[index]!,
    );
    return widths;
  }
  const least = (index: number, two_lines: boolean): number => {
    const column = columns[index]!;
    if (column.kind === "address") {
      return Math.max(column.heading, two_lines ? two_line_need(column.need) : column.need);
    }
    return column.need === 0 ? column.heading : Math.max(column.heading, column.least ?? 0);
  };
  const sum_least = (two_lines: boolean) => flexible.reduce((sum, index) => sum + least(index, two_lines), 0);

  // Room for every value in view: each column has what its values need, and the rest goes by weight.
  const whole = (index: number) => Math.max(least(index, false), columns[index]!.need);
  if (flexible.reduce((sum, index) => sum + whole(index), 0) <= room) {
    share_by_weight(columns, flexible, room, widths, whole);
    return widths;
  }
  if (sum_least(false) <= room) {
    share_by_weight(columns, flexible, room, widths, (index) => least(index, false));
    return widths;
  }
  // Too narrow for whole addresses on one line: the others keep their minimum and the addresses
  // share what is left in proportion to their need, on two lines where that is less.
  const addresses = flexible.filter((index) => columns[index]!.kind === "address");
  let left = room;
  for (const index of flexible) {
    if (columns[index]!.kind !== "address") {
      widths[index] = least(index, true);
      left -= widths[index];
    }
  }
  const needs = addresses.reduce((sum, index) => sum + least(index, false), 0);
  for (const index of addresses) {
    widths[index] = Math.max(least(index, true), needs > 0 ? (left * least(index, false)) / needs : 0);
  }
  // Still wider than the box: the columns that give way go down to their headings before the
  // table scrolls sideways.
  const over = widths.reduce((sum, width) => sum + width, 0) - total;
  const givers = flexible.filter((index) => columns[index]!.kind === "gives_way");
  const spare = givers.map((index) => Math.max(0, widths[index]! - columns[index]!.heading));
  const all_spare = spare.reduce((sum, room) => sum + room, 0);
  if (over > 0.5 && all_spare > 0) {
    const taken = Math.min(over, all_spare);
    givers.forEach((index, at) => {
      widths[index]! -= (spare[at]! / all_spare) * taken;
    });
  }
  return widths;
}

// Shares `room` among the columns `indexes` by weight, each at least `least` of it; a column with
// no value in view stops at its heading, its share going to the others.
function share_by_weight(
  columns: readonly FitColumn[],
  indexes: readonly number[],
  room: number,
  widths: number[],
  least: (index: number) => number,
): void {
  let open = [...indexes];
  let left = room;
  for (;;) {
    const weights = open.reduce((sum, index) => sum + columns[index]!.weight, 0);
    const share = (index: number) => (weights > 0 ? (left * columns[index]!.weight) / weights : 0);
    // Fix the columns below their minimum first (they take room), then those above their cap.
    const below = open.filter((index) => share(index) < least(index));
    const capped =
      below.length > 0 ? below : open.filter((index) => is_empty(columns[index]!) && share(index) > least(index));
    if (capped.length === 0) {
      for (const index of open) widths[index] = share(index);
      return;
    }
    for (const index of capped) {
      widths[index] = least(index);
      left -= widths[index];
    }
    open = open.filter((index) => !capped.includes(index));
    if (open.length === 0) {
      // Every column is at its minimum or cap: the room over goes to the last column so that the
      // table still fills its box.
      const last = indexes[indexes.length - 1];
      if (last !== undefined && left > 0) widths[last]! += left;
      return;
    }
  }
}

function is_empty(column: FitColumn): boolean {
  return column.kind !== "short" && column.need === 0;
}
