// The address part of the filter boxes: parsing addresses and ranges as the user types them,
// and matching one address entry against one packet address. Every parser here scans plainly,
// without regular expressions that could backtrack on long input.

const HEX_DIGIT = /^[0-9a-fA-F]{1,4}$/;

function is_digit_code(code: number): boolean {
  return code >= 48 && code <= 57;
}

// Four decimal numbers separated by ".", each "0" or one to three digits without a leading
// zero. Numbers above 255 are allowed here; callers that need octets check the range.
export function strict_dotted_quad(text: string): number[] | null {
  const parts = text.split(".");
  if (parts.length !== 4) return null;
  const numbers: number[] = [];
  for (const part of parts) {
    if (part.length < 1 || part.length > 3) return null;
    for (let i = 0; i < part.length; i += 1) if (!is_digit_code(part.charCodeAt(i))) return null;
    if (part.length > 1 && part.charCodeAt(0) === 48) return null;
    numbers.push(Number(part));
  }
  return numbers;
}

function dotted_octets(text: string): number[] | null {
  const numbers = strict_dotted_quad(text);
  return numbers && numbers.every((number) => number <= 255) ? numbers : null;
}

function hex_groups(side: string): number[] | null {
  if (side === "") return [];
  const groups: number[] = [];
  for (const group of side.split(":")) {
    if (!HEX_DIGIT.test(group)) return null;
    groups.push(Number.parseInt(group, 16));
  }
  return groups;
}

// The eight 16-bit groups of an IPv6 text, or null. A dotted IPv4 tail stands for the last two
// groups; one "::" fills the gap with zeros.
export function parse_ipv6_groups(text: string): number[] | null {
  if (!text.includes(":")) return null;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    const ok =
      is_digit_code(code) || (code >= 97 && code <= 102) || (code >= 65 && code <= 70) || code === 58 || code === 46;
    if (!ok) return null;
  }
  let body = text;
  let tail: number[] | null = null;
  const tail_start = text.lastIndexOf(":") + 1;
  if (text.indexOf(".", tail_start) !== -1) {
    const octets = dotted_octets(text.slice(tail_start));
    if (!octets) return null;
    tail = [octets[0] * 256 + octets[1], octets[2] * 256 + octets[3]];
    body = text.slice(0, tail_start) + "0:0";
  }
  if (body.includes(".")) return null;
  const sides = body.split("::");
  if (sides.length > 2) return null;
  let groups: number[];
  if (sides.length === 1) {
    const all = hex_groups(sides[0]);
    if (!all || all.length !== 8) return null;
    groups = all;
  } else {
    const left = hex_groups(sides[0]);
    const right = hex_groups(sides[1]);
    if (!left || !right || left.length + right.length > 7) return null;
    groups = [...left, ...new Array<number>(8 - left.length - right.length).fill(0), ...right];
  }
  if (tail) {
    groups[6] = tail[0];
    groups[7] = tail[1];
  }
  return groups;
}

// An entry that names one whole address rather than the start of one.
export function is_complete_address(entry: string): boolean {
  if (entry.includes(":")) return !entry.endsWith("::") && parse_ipv6_groups(entry) !== null;
  return strict_dotted_quad(entry) !== null;
}

export interface AddressRange {
  ipv6: boolean;
  // Eight 16-bit groups for IPv6, four octets for IPv4.
  groups: number[];
  bits: number;
}

export function parse_cidr(entry: string): AddressRange | null {
  const trimmed = entry.trim();
  const slash = trimmed.indexOf("/");
  if (slash < 0) return null;
  const address = trimmed.slice(0, slash);
  const bits_text = trimmed.slice(slash + 1);
  if (bits_text.length < 1 || bits_text.length > 3) return null;
  for (let i = 0; i < bits_text.length; i += 1) if (!is_digit_code(bits_text.charCodeAt(i))) return null;
  const bits = Number(bits_text);
  if (address.includes(":")) {
    const groups = parse_ipv6_groups(address);
    return groups && bits <= 128 ? { ipv6: true, groups, bits } : null;
  }
  const octets = dotted_octets(address);
  return octets && bits <= 32 ? { ipv6: false, groups: octets, bits } : null;
}

// Whether the first `range.bits` bits of `groups` agree with the range's, group by group.
export function range_contains(range: AddressRange, groups: ArrayLike<number>): boolean {
  const width = range.ipv6 ? 16 : 8;
  let left = range.bits;
  for (let i = 0; left > 0; i += 1, left -= width) {
    const shift = left >= width ? 0 : width - left;
    if (range.groups[i] >> shift !== groups[i] >> shift) return false;
  }
  return true;
}

// An entry of one to four dot-separated runs of one to three digits, with an optional final
// ".": the numbers it names, or null for any other entry.
export function address_start_numbers(entry: string): number[] | null {
  const body = entry.endsWith(".") ? entry.slice(0, -1) : entry;
  const runs = body.split(".");
  if (runs.length > 4) return null;
  const numbers: number[] = [];
  for (const run of runs) {
    if (run.length < 1 || run.length > 3) return null;
    for (let i = 0; i < run.length; i += 1) if (!is_digit_code(run.charCodeAt(i))) return null;
    numbers.push(Number(run));
  }
  return numbers;
}

// Whether the dot-separated numbers of `address` begin with `numbers` (010 counts as 10).
// Scans the text in place, so matching a packet makes no new strings.
export function address_starts_with_numbers(address: string, numbers: readonly number[]): boolean {
  let at = 0;
  for (let index = 0; index < numbers.length; index += 1) {
    if (index > 0) {
      if (address.charCodeAt(at) !== 46) return false;
      at += 1;
    }
    const start = at;
    let value = 0;
    while (at < address.length && is_digit_code(address.charCodeAt(at)) && at - start < 10) {
      value = value * 10 + address.charCodeAt(at) - 48;
      at += 1;
    }
    if (at === start || value !== numbers[index]) return false;
    if (at < address.length && address.charCodeAt(at) !== 46) return false;
  }
  return true;
}

// `text` starts with `lower_prefix` when both are read in lower case; `lower_prefix` is lower
// case already.
export function starts_with_lower(text: string, lower_prefix: string): boolean {
  if (text.length < lower_prefix.length) return false;
  for (let i = 0; i < lower_prefix.length; i += 1) {
    let code = text.charCodeAt(i);
    if (code >= 65 && code <= 90) code += 32;
    else if (code > 127) return text.slice(0, lower_prefix.length).toLowerCase() === lower_prefix;
    if (code !== lower_prefix.charCodeAt(i)) return false;
  }
  return true;
}

// One address entry, read once, ready to test packet addresses.
export type AddressEntryTest =
  | { kind: "nothing" }
  | { kind: "range"; range: AddressRange }
  | { kind: "whole"; groups: number[] }
  | { kind: "numbers"; numbers: number[] }
  | { kind: "prefix"; text: string };

export function read_address_entry(entry: string): AddressEntryTest {
  if (entry.includes("/")) {
    const range = parse_cidr(entry);
    return range ? { kind: "range", range } : { kind: "nothing" };
  }
  const lower = entry.toLowerCase();
  if (lower.includes(":")) {
    if (is_complete_address(lower)) return { kind: "whole", groups: parse_ipv6_groups(lower)! };
    return { kind: "prefix", text: lower };
  }
  const numbers = address_start_numbers(lower);
  return numbers ? { kind: "numbers", numbers } : { kind: "prefix", text: lower };
}

// One side's address of the packet being matched, read at most once however many entries test
// it. The matcher keeps one per side and refills it for every packet, so matching makes no new
// objects; IPv6 groups come from `ipv6_source`, which may remember them.
export class PacketAddress {
  text = "";
  // 0 not read yet, 1 a strict dotted quad (in `octets`), 2 not one.
  private quad_state = 0;
  private readonly octets = new Int32Array(4);
  private groups_read = false;
  private groups: ArrayLike<number> | null = null;
  private value = -2;

  constructor(private readonly ipv6_source: (address: string) => ArrayLike<number> | null = parse_packet_ipv6) {}

  reset(text: string): void {
    this.text = text;
    this.quad_state = 0;
    this.groups_read = false;
    this.groups = null;
    this.value = -2;
  }

  // The address as one 32-bit number when it is a dotted quad of octets, else -1.
  ipv4_value(): number {
    if (this.value === -2) {
      const octets = this.quad();
      this.value =
        octets && octets[0] <= 255 && octets[1] <= 255 && octets[2] <= 255 && octets[3] <= 255
          ? ((octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3]) >>> 0
          : -1;
    }
    return this.value;
  }

  // The four numbers of a strict dotted quad (each up to 999), or null.
  quad(): Int32Array | null {
    if (this.quad_state === 0) this.quad_state = read_strict_quad(this.text, this.octets) ? 1 : 2;
    return this.quad_state === 1 ? this.octets : null;
  }

  ipv6(): ArrayLike<number> | null {
    if (!this.groups_read) {
      this.groups_read = true;
      this.groups = this.text.includes(":") ? this.ipv6_source(this.text) : null;
    }
    return this.groups;
  }
}

export function parse_packet_ipv6(address: string): number[] | null {
  return plain_ipv6_groups(address) ?? parse_ipv6_groups(address.toLowerCase());
}

function hex_value(code: number): number {
  if (code >= 48 && code <= 57) return code - 48;
  if (code >= 97 && code <= 102) return code - 87;
  if (code >= 65 && code <= 70) return code - 55;
  return -1;
}

// The groups of an address in the form packets give, read in one scan: groups of one to four
// hex digits between single colons, and at most one "::". Null for any other text, which the
// full parser then reads (and may still accept, as one with a dotted tail).
function plain_ipv6_groups(text: string): number[] | null {
  const groups: number[] = [];
  let gap = -1;
  let value = 0;
  let digits = 0;
  let i = 0;
  if (text.charCodeAt(0) === 58) {
    if (text.charCodeAt(1) !== 58) return null;
    gap = 0;
    i = 2;
  }
  for (; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code === 58) {
      if (digits === 0) return null;
      groups.push(value);
      value = 0;
      digits = 0;
      if (text.charCodeAt(i + 1) === 58) {
        if (gap >= 0) return null;
        gap = groups.length;
        i += 1;
      } else if (i + 1 === text.length) {
        return null;
      }
      continue;
    }
    const digit = hex_value(code);
    if (digit < 0 || digits === 4) return null;
    value = value * 16 + digit;
    digits += 1;
  }
  if (digits > 0) groups.push(value);
  if (gap < 0) return groups.length === 8 ? groups : null;
  if (groups.length > 7) return null;
  const zeros = new Array<number>(8 - groups.length).fill(0);
  return [...groups.slice(0, gap), ...zeros, ...groups.slice(gap)];
}

// `strict_dotted_quad` without making strings: fills `out` and tells whether the text is one.
function read_strict_quad(text: string, out: Int32Array): boolean {
  let part = 0;
  let digits = 0;
  let value = 0;
  let leading_zero = false;
  for (let i = 0; i <= text.length; i += 1) {
    const code = i < text.length ? text.charCodeAt(i) : 46;
    if (code === 46) {
      if (digits === 0 || part > 3) return false;
      out[part] = value;
      part += 1;
      digits = 0;
      value = 0;
      continue;
    }
    if (!is_digit_code(code) || digits === 3) return false;
    if (digits === 0) leading_zero = code === 48;
    else if (leading_zero) return false;
    value = value * 10 + code - 48;
    digits += 1;
  }
  return part === 4;
}

export function address_entry_matches(test: AddressEntryTest, address: PacketAddress): boolean {
  switch (test.kind) {
    case "nothing":
      return false;
    case "range": {
      const groups = test.range.ipv6 ? address.ipv6() : address.quad();
      return groups !== null && range_contains(test.range, groups);
    }
    case "whole": {
      const groups = address.ipv6();
      if (!groups) return false;
      for (let i = 0; i < 8; i += 1) if (groups[i] !== test.groups[i]) return false;
      return true;
    }
    case "numbers": {
      const octets = address.quad();
      if (octets) {
        for (let i = 0; i < test.numbers.length; i += 1) if (octets[i] !== test.numbers[i]) return false;
        return true;
      }
      return !address.text.includes(":") && address_starts_with_numbers(address.text, test.numbers);
    }
    case "prefix":
      return starts_with_lower(address.text, test.text);
  }
}

// An address box read once. For the usual packet address, a dotted quad of octets, the number
// and range entries become (value, mask) pairs tested with one comparison each; every other
// address goes through the entries one by one.
export interface AddressBox {
  // Pairs of (value, mask) over the 32-bit address.
  ipv4_pairs: Uint32Array;
  // The entries a dotted quad can match besides the pairs (text starts).
  ipv4_rest: AddressEntryTest[];
  all: AddressEntryTest[];
}

function prefix_mask(bits: number): number {
  return bits === 0 ? 0 : (0xffffffff << (32 - bits)) >>> 0;
}

export function read_address_box(entries: readonly string[]): AddressBox {
  const all = entries.map(read_address_entry);
  const pairs: number[] = [];
  const rest: AddressEntryTest[] = [];
  for (const test of all) {
    if (test.kind === "range" && !test.range.ipv6) {
      const [a, b, c, d] = test.range.groups;
      const mask = prefix_mask(test.range.bits);
      pairs.push((((a << 24) | (b << 16) | (c << 8) | d) & mask) >>> 0, mask);
    } else if (test.kind === "numbers") {
      // A number above 255 never equals an octet.
      if (test.numbers.some((number) => number > 255)) continue;
      let value = 0;
      for (let i = 0; i < 4; i += 1) value = value * 256 + (test.numbers[i] ?? 0);
      pairs.push(value >>> 0, prefix_mask(8 * test.numbers.length));
    } else if (test.kind === "prefix") {
      rest.push(test);
    }
  }
  return { ipv4_pairs: Uint32Array.from(pairs), ipv4_rest: rest, all };
}

export function address_box_matches(box: AddressBox, address: PacketAddress): boolean {
  const value = address.ipv4_value();
  if (value >= 0) {
    const pairs = box.ipv4_pairs;
    for (let i = 0; i < pairs.length; i += 2) if ((value & pairs[i + 1]) >>> 0 === pairs[i]) return true;
    for (const test of box.ipv4_rest) if (starts_with_lower(address.text, (test as { text: string }).text)) return true;
    return false;
  }
  for (const test of box.all) if (address_entry_matches(test, address)) return true;
  return false;
}

// Whether one (trimmed) address entry matches one address.
export function match_address_entry(entry: string, address: string): boolean {
  const packet_address = new PacketAddress();
  packet_address.reset(address);
  return address_entry_matches(read_address_entry(entry), packet_address);
}
