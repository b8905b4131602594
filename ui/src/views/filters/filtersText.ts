// The Filters view's list changes and its message texts.
import type { Filter } from "../../model/filters";

export function count_of(count: number, one: string): string {
  return `${count} ${count === 1 ? one : `${one}s`}`;
}

// The list with `filter` in place of the one with the same id, or appended.
export function with_filter_put(list: readonly Filter[], filter: Filter): Filter[] {
  return list.some((kept) => kept.id === filter.id)
    ? list.map((kept) => (kept.id === filter.id ? filter : kept))
    : [...list, filter];
}

export function with_filter_flipped(list: readonly Filter[], id: string): Filter[] {
  return list.map((kept) => (kept.id === id ? { ...kept, enabled: !kept.enabled } : kept));
}

export const filter_messages = {
  switched: (name: string, was_on: boolean) => `${name} is now ${was_on ? "off" : "on"}.`,
  deleted: (name: string) => `Deleted “${name}”.`,
  saved: (name: string) => `Saved “${name}”.`,
  published: (name: string) => `Published “${name}” for every signed-in account.`,
  global_switched: (name: string, was_on: boolean) =>
    `${name} is now ${was_on ? "off" : "on"} for you. Nobody else is affected.`,
  retired: (name: string) => `Retired “${name}”. It is gone for everyone who had it switched on.`,
  exported: (count: number) =>
    `Exported ${count_of(count, "filter")}. Windows saved my-filters.json in your Downloads folder.`,
  imported: (count: number) => `Imported ${count_of(count, "filter")}. They start switched off.`,
};

// The operations on global filters, which live on the hosted back-end.
export interface GlobalFilterOperations {
  // Stores this account's own switch for one global filter.
  set_override(global_id: string, enabled: boolean): Promise<void>;
  publish(filter: Filter): Promise<void>;
  edit(global_id: string, filter: Filter): Promise<void>;
  retire(global_id: string): Promise<void>;
}
