// The capture filter record and the routines that make and clean it.
import { cut_text } from "./text";

export const FILTER_PROTOCOLS = ["any", "TCP", "UDP", "ICMP"] as const;
export const FILTER_DIRECTIONS = ["any", "from", "to"] as const;

export type FilterProtocol = (typeof FILTER_PROTOCOLS)[number];
export type FilterDirection = (typeof FILTER_DIRECTIONS)[number];
export type FilterMode = "show" | "hide";

export interface Filter {
  id: string;
  name: string;
  enabled: boolean;
  mode: FilterMode;
  protocol: FilterProtocol;
  direction: FilterDirection;
  port: string;
  address: string;
  countries: string;
  isps: string;
  minBytes: string;
  maxBytes: string;
  hex: string;
}

// A filter published by an administrator for every account.
export interface GlobalFilter extends Filter {
  globalId: string;
}

export const FILTER_NAME_LIMIT = 80;

// The text fields after `name`, in record order, with the number of characters each keeps.
const BOX_LIMITS = {
  port: 200,
  address: 600,
  countries: 120,
  isps: 600,
  minBytes: 7,
  maxBytes: 7,
  hex: 600,
} as const;

export const FILTER_TEXT_LIMITS = { name: FILTER_NAME_LIMIT, ...BOX_LIMITS } as const;

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

export function new_filter_id(): string {
  let random = "";
  for (let i = 0; i < 5; i += 1) random += BASE36[Math.floor(Math.random() * 36)];
  return `f-${Date.now().toString(36)}-${random}`;
}

export function blank_filter(id: string): Filter {
  return {
    id,
    name: "",
    enabled: false,
    mode: "show",
    protocol: "any",
    direction: "any",
    port: "",
    address: "",
    countries: "",
    isps: "",
    minBytes: "",
    maxBytes: "",
    hex: "",
  };
}

function is_record(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text_form(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

function one_of<T extends string>(choices: readonly T[], value: unknown): T {
  return choices.find((choice) => choice === value) ?? choices[0];
}

// Makes a Filter of any value; never fails. Without `keep_identity` the result gets a new id
// and is switched off.
export function normalise_filter(value: unknown, keep_identity: boolean): Filter {
  const source: Record<string, unknown> = is_record(value) ? value : {};
  const id = keep_identity && typeof source.id === "string" ? source.id : new_filter_id();
  const filter: Filter = {
    ...blank_filter(id),
    name: cut_text(text_form(source.name), FILTER_NAME_LIMIT),
    enabled: keep_identity && source.enabled === true,
    mode: source.mode === "hide" ? "hide" : "show",
    protocol: one_of(FILTER_PROTOCOLS, source.protocol),
    direction: one_of(FILTER_DIRECTIONS, source.direction),
  };
  for (const key of Object.keys(BOX_LIMITS) as (keyof typeof BOX_LIMITS)[]) {
    filter[key] = cut_text(text_form(source[key]), BOX_LIMITS[key]);
  }
  return filter;
}

// The list kept in "filters.json", cleaned: elements without a text `id` and a text `name`
// are dropped, the rest normalised with their identity kept.
export function normalise_filter_list(value: unknown): Filter[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((element) => is_record(element) && typeof element.id === "string" && typeof element.name === "string")
    .map((element) => normalise_filter(element, true));
}
