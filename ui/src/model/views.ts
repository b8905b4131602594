// The one table of the page's views, in layout order: each view's id, its label and place in
// the navigation bar, and how the shell holds it. The view ids, the navigation items and the
// shell's holders all come from here; the shell adds each view's content by id.
export type NavPlace = "main" | "trailing" | "admin";
// "always": mounted at start and kept; "while-shown": created each time it is shown.
export type Mounting = "always" | "while-shown";

export interface ViewEntry {
  id: string;
  label: string;
  place: NavPlace;
  mounting: Mounting;
  // The holder fills the content area's height (views that lay out their own scrolling).
  full_height: boolean;
  // The view takes the content area's whole width (wide tables) rather than a width that reads well.
  full_width?: boolean;
}

export const VIEWS = [
  { id: "capture", label: "Capture", place: "main", mounting: "always", full_height: true, full_width: true },
  { id: "filters", label: "Filters", place: "main", mounting: "always", full_height: false },
  { id: "devices", label: "Devices", place: "main", mounting: "always", full_height: false },
  { id: "ip-storage", label: "IP Storage", place: "main", mounting: "always", full_height: false },
  { id: "vpn", label: "VPN", place: "main", mounting: "while-shown", full_height: true },
  { id: "hotspot", label: "Hotspot", place: "main", mounting: "while-shown", full_height: false },
  { id: "help", label: "Help", place: "trailing", mounting: "always", full_height: false },
  { id: "settings", label: "Settings", place: "trailing", mounting: "always", full_height: false },
  // Only while the signed-in account is an admin.
  { id: "admin", label: "Admin", place: "admin", mounting: "while-shown", full_height: false },
] as const satisfies readonly ViewEntry[];

export type ViewId = (typeof VIEWS)[number]["id"];
export type View = (typeof VIEWS)[number];
