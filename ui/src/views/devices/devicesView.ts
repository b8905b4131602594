// The Devices view's rules: device order, the names kept in the store "labels" and the scan
// card's texts.
import type { SeenDevice } from "../../model/seenDevices";
import { cut_text } from "../../model/text";

export const DEVICE_NAME_LIMIT = 40;
export const SCAN_POLL_MS = 400;

// An address as its dot-separated numbers folded base 256; 0 when a part is not a number (any
// IPv6 address).
export function address_number(address: string): number {
  let value = 0;
  for (const part of address.split(".")) {
    if (!/^[0-9]+$/.test(part)) return 0;
    value = value * 256 + Number(part);
  }
  return value;
}

// Newest traffic first; equal times (devices known only from the scan among them) by address.
export function ordered_devices(devices: readonly SeenDevice[]): SeenDevice[] {
  return [...devices].sort((a, b) => b.last - a.last || address_number(a.ip) - address_number(b.ip));
}

// Address to the user's name. Addresses are outside text, so the names live in a Map and never
// go through an object's prototype.
export type DeviceNames = ReadonlyMap<string, string>;

export function read_device_names(stored: unknown): Map<string, string> {
  const names = new Map<string, string>();
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return names;
  for (const [address, name] of Object.entries(stored)) {
    if (typeof name === "string") names.set(address, name);
  }
  return names;
}

export function stored_device_names(names: DeviceNames): Record<string, string> {
  const stored = Object.create(null) as Record<string, string>;
  for (const [address, name] of names) {
    Object.defineProperty(stored, address, { value: name, enumerable: true, writable: true, configurable: true });
  }
  return stored;
}

// The names after the field of `address` was left with `text`; null when nothing changes.
export function renamed(names: DeviceNames, address: string, text: string): Map<string, string> | null {
  const name = text.trim();
  if (name === (names.get(address) ?? "")) return null;
  const next = new Map(names);
  if (name === "") next.delete(address);
  else next.set(address, cut_text(name, DEVICE_NAME_LIMIT));
  return next;
}

export function scan_result_text(host_count: number): string {
  if (host_count === 0) {
    return "No devices answered. Devices that block all connections and have not talked to this computer will not show up.";
  }
  return `Found ${host_count} ${host_count === 1 ? "device" : "devices"}. They are in the table below.`;
}

// The bar's share of the maximum in whole percent, at most 100.
export function progress_percent(value: number, maximum: number): number {
  if (maximum <= 0) return 0;
  return Math.min(100, Math.round((value / maximum) * 100));
}

const found_by_scan = (device: SeenDevice) => device.mac !== undefined;

// Where a row comes from, so that the table explains rows the scan did not find.
export function device_source_text(device: SeenDevice): string {
  const sources: string[] = [];
  if (found_by_scan(device)) sources.push("found by the scan");
  if (device.packets > 0) sources.push("seen in traffic");
  if (/^fe[89ab]/i.test(device.ip)) sources.push("link-local");
  return sources.join(" · ");
}

// The table's own count, split by source: it agrees with the rows below it. This computer keeps
// its rows (its traffic, name and Watch) but is not one of the devices found.
export function device_count_text(
  devices: readonly SeenDevice[],
  is_own: (ip: string) => boolean = () => false,
): string {
  const others = devices.filter((device) => !is_own(device.ip));
  const scanned = others.filter(found_by_scan).length;
  const traffic_only = others.length - scanned;
  const total = `${others.length} device${others.length === 1 ? "" : "s"}`;
  const own = others.length < devices.length ? " This computer is marked in the table and not counted." : "";
  return `${total}: ${scanned} found by the scan, ${traffic_only} seen only in captured traffic.${own}`;
}
