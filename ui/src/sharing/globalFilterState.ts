// The shell's global filters and administrator flag: loaded at start and again on every
// "global-filters-synced".
import { load_cloud_session } from "../account/session";
import { global_filters } from "../model/globalFilters";
import { EVENT_GLOBAL_FILTERS_SYNCED } from "../native/names";
import { load_global_filters } from "./globalFilters";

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
