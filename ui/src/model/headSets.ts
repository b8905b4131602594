// Payload boxes against packet heads (the first bytes of the payload as lower-case hex): the
// search on a byte boundary, and the 128-bit sets of byte values that let a table of many heads
// skip most of them without reading them.

// Whether `pattern` occurs in `head` at an even offset, that is on a byte boundary.
export function head_contains(head: string, pattern: string): boolean {
  let from = 0;
  for (;;) {
    const at = head.indexOf(pattern, from);
    if (at < 0) return false;
    if (at % 2 === 0) return true;
    from = at + 1;
  }
}

// The payload patterns, and for a filter read once for many packets one expression that finds
// any of them at any offset: a head it does not match holds none of them on a byte boundary
// either, and most heads are told that way by one search instead of one per pattern. `needs`
// holds, per pattern, the head set (below) of its whole bytes.
export interface HexBox {
  patterns: string[];
  anywhere: RegExp | null;
  needs: Int32Array;
}

// The byte values a packet head holds, as a 128-bit set in HEAD_SET_WORDS words (value v sets
// bit v & 127). A pattern is on a byte boundary of the head only if every whole byte of it is in
// the head's set, so a payload box passes over most heads without reading them. A head that is
// not lower-case hex gets every bit, and is always searched.
export const HEAD_SET_WORDS = 4;

// The byte of every pair of lower-case hex digits, by (first code << 7) | second code; -1 for
// any other pair of codes below 128.
const HEX_PAIRS = (() => {
  const digit = (code: number) => (code >= 48 && code <= 57 ? code - 48 : code >= 97 && code <= 102 ? code - 87 : -1);
  const pairs = new Int16Array(128 * 128).fill(-1);
  for (let high = 0; high < 128; high += 1) {
    for (let low = 0; low < 128; low += 1) {
      if (digit(high) >= 0 && digit(low) >= 0) pairs[(high << 7) | low] = (digit(high) << 4) | digit(low);
    }
  }
  return pairs;
})();

// What the set of a head without a whole byte (none, or empty) holds: the bit of byte 0. Such a
// head holds no pattern, but an empty set reads as unread (see head_set_unread), and a pass over
// many packets would go back to each such packet for its head every time: in a capture a good
// share of packets carry no payload. The bit makes only a pattern of byte 0 (or 0x80) alone be
// searched for in such a head, where it is not found.
const NO_BYTES_SET = 1;

export function write_head_set(head: string | null | undefined, sets: Int32Array, at: number): void {
  sets[at] = 0;
  sets[at + 1] = 0;
  sets[at + 2] = 0;
  sets[at + 3] = 0;
  if (head === null || head === undefined || head.length < 2) {
    sets[at] = NO_BYTES_SET;
    return;
  }
  // Each byte goes straight to its word: choosing the word by a branch mispredicts on most bytes.
  for (let i = 0; i + 1 < head.length; i += 2) {
    const high = head.charCodeAt(i);
    const low = head.charCodeAt(i + 1);
    const value = (high | low) < 128 ? HEX_PAIRS[(high << 7) | low]! : -1;
    if (value < 0) {
      sets.fill(-1, at, at + HEAD_SET_WORDS);
      return;
    }
    sets[at + ((value >> 5) & 3)]! |= 1 << (value & 31);
  }
}

// A table of many packets leaves each head set unread until a payload box first asks for it
// (see `packet_part_matches`): most packets of a large file are never judged against one, and
// reading a million heads, and writing their sets to memory not touched before, costs a good
// share of opening the file. An unread set is empty, as a new column's are; a read one never is
// (see NO_BYTES_SET).
export function head_set_unread(sets: Int32Array, at: number): boolean {
  return (sets[at]! | sets[at + 1]! | sets[at + 2]! | sets[at + 3]!) === 0;
}

// The set of the pattern's whole bytes, written into zeros; a pattern without a whole byte, or
// with a pair that is not hex, asks for nothing, so it is searched for in every head.
function pattern_needs(pattern: string, needs: Int32Array, at: number): void {
  const whole = pattern.slice(0, pattern.length - (pattern.length % 2));
  if (whole === "") return;
  write_head_set(whole, needs, at);
  if (needs[at] === -1 && needs[at + 1] === -1 && needs[at + 2] === -1 && needs[at + 3] === -1) {
    needs.fill(0, at, at + HEAD_SET_WORDS);
  }
}

export function read_hex_box(patterns: string[], for_many: boolean): HexBox | null {
  if (patterns.length === 0) return null;
  const needs = new Int32Array(patterns.length * HEAD_SET_WORDS);
  patterns.forEach((pattern, k) => pattern_needs(pattern, needs, k * HEAD_SET_WORDS));
  if (!for_many) return { patterns, anywhere: null, needs };
  const literals = patterns.map((pattern) => pattern.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&"));
  return { patterns, anywhere: new RegExp(literals.join("|")), needs };
}

// Whether some pattern's whole bytes are all in the head set at `at`.
export function head_may_hold(box: HexBox, sets: Int32Array, at: number): boolean {
  const a = sets[at]!;
  const b = sets[at + 1]!;
  const c = sets[at + 2]!;
  const d = sets[at + 3]!;
  const needs = box.needs;
  for (let k = 0; k < needs.length; k += HEAD_SET_WORDS) {
    if (
      (needs[k]! & a) === needs[k] &&
      (needs[k + 1]! & b) === needs[k + 1] &&
      (needs[k + 2]! & c) === needs[k + 2] &&
      (needs[k + 3]! & d) === needs[k + 3]
    ) {
      return true;
    }
  }
  return false;
}

// Whether some pattern of the box is in the head on a byte boundary.
export function hex_passes(box: HexBox, head: string): boolean {
  if (box.anywhere !== null && !box.anywhere.test(head)) return false;
  for (const pattern of box.patterns) if (head_contains(head, pattern)) return true;
  return false;
}
