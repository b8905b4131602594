// The five boxes of the filter wizard: label, placeholder, hint, how a typed entry is tidied and
// how it is checked.
import { address_entry_problem, hex_entry_problem, is_country_code } from "../../model/filterChecks";
import { compact_hex, parse_port_ranges, split_box_entries } from "../../model/filterEntries";
import type { Filter } from "../../model/filters";

export type BoxField = "address" | "countries" | "isps" | "hex" | "port";

export interface FilterBox {
  field: BoxField;
  label: string;
  placeholder: string;
  hint: string;
  tidy(entry: string): string;
  // The message for an entry that cannot be added, or null.
  check(entry: string): string | null;
}

const as_typed = (entry: string) => entry;

// Compacted hex in upper case with a space after every two digits.
export function tidy_hex(entry: string): string {
  const compact = compact_hex(entry).toUpperCase();
  const pairs: string[] = [];
  for (let at = 0; at < compact.length; at += 2) pairs.push(compact.slice(at, at + 2));
  return pairs.join(" ");
}

export const FILTER_BOXES: readonly FilterBox[] = [
  {
    field: "address",
    label: "IP / CIDR",
    placeholder: "e.g. 8.8.8.8 or 192.168.1.0/24",
    hint: "Match specific IPs or subnets. 192.168. matches everything starting with it.",
    tidy: as_typed,
    check: address_entry_problem,
  },
  {
    field: "countries",
    label: "Country",
    placeholder: "e.g. US, DE, CA",
    hint: "Match by 2-letter country code.",
    tidy: (entry) => entry.toUpperCase(),
    check: (entry) => (is_country_code(entry) ? null : "Use a 2-letter country code such as US."),
  },
  {
    field: "isps",
    label: "ISP",
    placeholder: "e.g. Cloudflare, Amazon",
    hint: "Match by ISP name (part of the name is enough, capitals do not matter). Needs the ISP lookup, which Capture runs by itself.",
    tidy: as_typed,
    check: (entry) => (Array.from(entry).length > 60 ? "Keep it under 60 characters." : null),
  },
  {
    field: "hex",
    label: "Bytes Pattern (Hex)",
    placeholder: "e.g., FF FF FF, AB CD 01",
    hint: "Hex bytes that appear in the first 32 payload bytes of TCP or UDP. A packet with any one pattern matches.",
    tidy: tidy_hex,
    check: hex_entry_problem,
  },
  {
    field: "port",
    label: "Ports",
    placeholder: "e.g. 80, 443, 100-200",
    hint: "Single ports and ranges. Leave empty to match all ports.",
    tidy: as_typed,
    check: (entry) => (parse_port_ranges(entry) ? null : "Use ports from 1 to 65535, ranges like 100-200."),
  },
];

export type BoxValues = Pick<Filter, BoxField>;

export type BoxAddition = { value: string } | { problem: string };

// The box text with the typed entries added: the text is split at ",", each piece tidied and
// checked, and entries already in the box are not added twice. One failing piece adds nothing.
export function add_box_entries(box: FilterBox, value: string, typed: string): BoxAddition {
  const entries = split_box_entries(value);
  const tidied: string[] = [];
  for (const piece of split_box_entries(typed)) {
    const entry = box.tidy(piece);
    const failure = box.check(entry);
    if (failure !== null) return { problem: failure };
    tidied.push(entry);
  }
  for (const entry of tidied) if (!entries.includes(entry)) entries.push(entry);
  return { value: entries.join(", ") };
}
