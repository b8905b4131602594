// The filter export file "my-filters.json": writing the user's list and reading one back.
import { has_problems, validate_filter } from "./filterChecks";
import { normalise_filter, type Filter } from "./filters";

export const FILTER_FILE_NAME = "my-filters.json";
export const FILTER_FILE_KIND = "larkspan-filters";
export const FILTER_FILE_VERSION = 4;

export const NOT_JSON_TEXT = "That file is not a filter file (it is not valid JSON).";
export const NOT_FILTER_FILE_TEXT = "That file is not a Larkspan filter file.";
export const NO_USABLE_FILTERS_TEXT = "No usable filters were found in that file.";

export function export_filters_text(filters: readonly Filter[]): string {
  return JSON.stringify({ kind: FILTER_FILE_KIND, version: FILTER_FILE_VERSION, filters }, null, 2);
}

export type FilterImport = { filters: Filter[] } | { error: string };

// The usable filters of a file, each with a new id and switched off; the version is not read.
export function import_filters_text(text: string): FilterImport {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { error: NOT_JSON_TEXT };
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return { error: NOT_FILTER_FILE_TEXT };
  const file = value as { kind?: unknown; filters?: unknown };
  if (file.kind !== FILTER_FILE_KIND || !Array.isArray(file.filters)) return { error: NOT_FILTER_FILE_TEXT };
  const filters = file.filters
    .map((element: unknown) => normalise_filter(element, false))
    .filter((filter) => !has_problems(validate_filter(filter)));
  if (filters.length === 0) return { error: NO_USABLE_FILTERS_TEXT };
  return { filters };
}
