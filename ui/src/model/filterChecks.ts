// The checks of a filter's fields with their messages, and the one-line summary of a filter.
import { is_complete_address, parse_cidr } from "./filterAddress";
import { compact_hex, parse_port_ranges, split_box_entries } from "./filterEntries";
import type { Filter } from "./filters";

export const NAME_MESSAGE = "Give the filter a name.";
export const PORT_MESSAGE =
  "Use ports from 1 to 65535 separated by commas, ranges like 100-200 allowed (80, 443, 100-200), or leave it empty.";
export const SIZE_MESSAGE = "Use a whole number, or leave it empty.";
export const SIZE_ORDER_MESSAGE = "The largest size must not be smaller than the smallest.";
export const ADDRESS_MESSAGE =
  "Use addresses like 8.8.8.8, ranges like 192.168.1.0/24, or the start of an address like 192.168.";
export const COUNTRY_MESSAGE = "Use 2-letter country codes such as US, DE, CA.";
export const HEX_MESSAGE =
  "Use hex bytes such as 47 45 54 (at most 32 bytes each), separated by commas, or leave it empty.";

export type CheckedField = "name" | "port" | "minBytes" | "maxBytes" | "address" | "countries" | "hex";
export type FilterProblems = Partial<Record<CheckedField, string>>;

const HEX_PAIRS = /^(?:[0-9a-f]{2})+$/;
const ADDRESS_CHARACTERS = /^[0-9a-fA-F:.]*$/;
const DIGITS = /^[0-9]+$/;
const COUNTRY_CODE = /^[A-Za-z]{2}$/;

// The message for one address entry, or null when it is usable.
export function address_entry_problem(entry: string): string | null {
  if (entry.includes("/")) return parse_cidr(entry) ? null : ADDRESS_MESSAGE;
  return ADDRESS_CHARACTERS.test(entry) ? null : ADDRESS_MESSAGE;
}

// The message for one hex entry, or null when it is one to 32 whole bytes.
export function hex_entry_problem(entry: string): string | null {
  const compact = compact_hex(entry);
  return HEX_PAIRS.test(compact) && compact.length <= 64 ? null : HEX_MESSAGE;
}

export function is_country_code(entry: string): boolean {
  return COUNTRY_CODE.test(entry);
}

function size_problem(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" || DIGITS.test(trimmed) ? null : SIZE_MESSAGE;
}

// Field key to message for every field that fails; empty when the filter is valid.
export function validate_filter(filter: Filter): FilterProblems {
  const problems: FilterProblems = {};
  if (filter.name.trim() === "") problems.name = NAME_MESSAGE;
  if (filter.port.trim() !== "" && parse_port_ranges(filter.port) === null) problems.port = PORT_MESSAGE;
  const min_problem = size_problem(filter.minBytes);
  const max_problem = size_problem(filter.maxBytes);
  if (min_problem) problems.minBytes = min_problem;
  if (max_problem) problems.maxBytes = max_problem;
  const min = filter.minBytes.trim();
  const max = filter.maxBytes.trim();
  if (!min_problem && !max_problem && min !== "" && max !== "" && Number(min) > Number(max)) {
    problems.maxBytes = SIZE_ORDER_MESSAGE;
  }
  if (split_box_entries(filter.address).some((entry) => address_entry_problem(entry) !== null)) {
    problems.address = ADDRESS_MESSAGE;
  }
  if (split_box_entries(filter.countries).some((entry) => !is_country_code(entry)))
    problems.countries = COUNTRY_MESSAGE;
  if (split_box_entries(filter.hex).some((entry) => hex_entry_problem(entry) !== null)) problems.hex = HEX_MESSAGE;
  return problems;
}

export function has_problems(problems: FilterProblems): boolean {
  return Object.keys(problems).length > 0;
}

export const MATCHES_EVERYTHING = "Matches everything";

// The one-line summary of what a filter matches.
export function describe_filter(filter: Filter): string {
  const side = filter.direction === "from" ? "source " : filter.direction === "to" ? "destination " : "";
  const parts: string[] = [];
  if (filter.protocol !== "any") parts.push(filter.protocol);
  if (filter.port !== "") parts.push(`${side}port ${filter.port}`);
  if (filter.address !== "") {
    const entries = split_box_entries(filter.address).map((entry) =>
      entry.includes("/") || is_complete_address(entry) ? entry : `${entry}…`,
    );
    parts.push(`${side}address ${entries.join(", ")}`);
  }
  if (filter.countries !== "") {
    parts.push(
      `country ${split_box_entries(filter.countries)
        .map((entry) => entry.toUpperCase())
        .join(", ")}`,
    );
  }
  if (filter.isps !== "") parts.push(`ISP ${split_box_entries(filter.isps).join(", ")}`);
  if (filter.minBytes !== "") parts.push(`${filter.minBytes}+ bytes`);
  if (filter.maxBytes !== "") parts.push(`up to ${filter.maxBytes} bytes`);
  if (filter.hex !== "") parts.push(`contains ${split_box_entries(filter.hex).map(compact_hex).join(" or ")}`);
  return parts.length > 0 ? parts.join(" · ") : MATCHES_EVERYTHING;
}
