import type { ViewId } from "../model/activeView";

export interface NavItem {
  id: ViewId;
  label: string;
}

export const MAIN_ITEMS: readonly NavItem[] = [
  { id: "capture", label: "Capture" },
  { id: "filters", label: "Filters" },
  { id: "devices", label: "Devices" },
  { id: "ip-storage", label: "IP Storage" },
  { id: "vpn", label: "VPN" },
  { id: "hotspot", label: "Hotspot" },
];

export const TRAILING_ITEMS: readonly NavItem[] = [
  { id: "help", label: "Help" },
  { id: "settings", label: "Settings" },
];

export const ADMIN_ITEM: NavItem = { id: "admin", label: "Admin" };
