// Store and page-event names that more than one part of the page uses.

// Every named store of the native side (get_store and save_store), in the native side's order.
// A native test reads this list and checks it against the native side's own.
export const STORE_NAMES = [
  "labels",
  "capture-filter",
  "ip-storage",
  "ip-storage-deleted",
  "vpn-deleted",
  "cloud-session",
] as const;
export type StoreName = (typeof STORE_NAMES)[number];

export const STORE_LABELS = "labels" satisfies StoreName;
// Kept by the native side for the capture view; no page reads or writes it yet.
export const STORE_CAPTURE_FILTER = "capture-filter" satisfies StoreName;
export const STORE_IP_STORAGE = "ip-storage" satisfies StoreName;
export const STORE_IP_STORAGE_DELETED = "ip-storage-deleted" satisfies StoreName;
export const STORE_VPN_DELETED = "vpn-deleted" satisfies StoreName;
export const STORE_CLOUD_SESSION = "cloud-session" satisfies StoreName;

export const EVENT_IP_STORAGE_EDITED = "ip-storage-edited";
export const EVENT_IP_STORAGE_CHANGED = "ip-storage-changed";
export const EVENT_FILTERS_SYNCED = "filters-synced";
export const EVENT_GLOBAL_FILTERS_SYNCED = "global-filters-synced";

export type PageEventName =
  | typeof EVENT_IP_STORAGE_EDITED
  | typeof EVENT_IP_STORAGE_CHANGED
  | typeof EVENT_FILTERS_SYNCED
  | typeof EVENT_GLOBAL_FILTERS_SYNCED;

export function fire_page_event(name: PageEventName): void {
  window.dispatchEvent(new Event(name));
}
