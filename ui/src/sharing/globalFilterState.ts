// The shell's global filters and administrator flag: loaded at start and again on every
// "global-filters-synced", and the four global-filter operations the Filters view calls.
import { load_cloud_session } from "../account/session";
import type { Filter, GlobalFilter } from "../model/filters";
import { global_filters } from "../model/globalFilters";
import { EVENT_GLOBAL_FILTERS_SYNCED } from "../native/names";
import {
  edit_global_filter,
  load_global_filters,
  publish_global_filter,
  retire_global_filter,
  set_global_filter_override,
} from "./globalFilters";

const NONE = { filters: [], admin: false };

// Runs that overlap are not ordered: each outcome replaces both values when it arrives.
export async function refresh_global_filters(): Promise<void> {
  try {
    const session = await load_cloud_session();
    global_filters.set(session === null ? NONE : await load_global_filters());
  } catch {
    global_filters.set(NONE);
  }
}

// Start-up: one load now and one on every "global-filters-synced"; gives the way to stop.
export function follow_global_filters(): () => void {
  const refresh = () => void refresh_global_filters();
  void refresh_global_filters();
  window.addEventListener(EVENT_GLOBAL_FILTERS_SYNCED, refresh);
  return () => window.removeEventListener(EVENT_GLOBAL_FILTERS_SYNCED, refresh);
}

// What the shell hands the Filters view; each operation announces its success itself.
export const global_filter_actions = {
  onToggleGlobal: (filter: GlobalFilter) => set_global_filter_override(filter.globalId, !filter.enabled),
  onPublishGlobal: (filter: Filter) => publish_global_filter(filter),
  onEditGlobal: (globalId: string, filter: Filter) => edit_global_filter(globalId, filter),
  onRetireGlobal: (globalId: string) => retire_global_filter(globalId),
};
