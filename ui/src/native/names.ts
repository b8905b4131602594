// Store and page-event names that more than one part of the page uses.

export const STORE_IP_STORAGE = "ip-storage";
export const STORE_IP_STORAGE_DELETED = "ip-storage-deleted";
export const STORE_VPN_DELETED = "vpn-deleted";
export const STORE_CLOUD_SESSION = "cloud-session";
export const STORE_LABELS = "labels";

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
