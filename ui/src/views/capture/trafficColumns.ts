// The columns of numbers the Capture view keeps per row, per address and per flow, and how they
// grow.

// The most rows the table keeps: at about 300 bytes a row this bounds the page near 300 MB on a
// capture that runs for hours. Older rows go in steps of a tenth, so trimming is rare.
export const TRAFFIC_ROW_LIMIT = 1_000_000;
const TRIM_STEP = TRAFFIC_ROW_LIMIT / 10;

export type Ints = Int32Array<ArrayBuffer>;
export type Bytes = Uint8Array<ArrayBuffer>;

// Columns grow by doubling with a quarter to spare, but not past what the row limit lets the
// table hold while they fit in it: a table just under the limit would otherwise double every
// column for one more batch, and each large allocation may cost a full collection.
const COLUMN_CAP = TRAFFIC_ROW_LIMIT + TRIM_STEP;

export function capacity_for(current: number, size: number): number {
  // A column's first room is the size asked: a file's table is seldom grown after it opens.
  if (current === 0) return Math.max(size, 1024);
  const wanted = Math.max(current * 2, Math.ceil(size * 1.25), 1024);
  return Math.max(size, size <= COLUMN_CAP ? Math.min(wanted, COLUMN_CAP) : wanted);
}

// `width` numbers per entry.
export function grow_int(array: Ints, size: number, width = 1): Ints {
  if (array.length >= size * width) return array;
  const next = new Int32Array(capacity_for(array.length / width, size) * width);
  next.set(array);
  return next;
}

export function grow_byte(array: Bytes, size: number, width = 1): Bytes {
  if (array.length >= size * width) return array;
  const next = new Uint8Array(capacity_for(array.length / width, size) * width);
  next.set(array);
  return next;
}
