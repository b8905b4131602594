// The local devices seen in captured packets, and the hosts of the last scan, merged into the
// Devices view's list.
import type { PacketSummary, ScanHost } from "../native/commands";
import { is_local_address } from "./address";
import { create_store } from "./store";

export interface SeenDevice {
  ip: string;
  packets: number;
  bytes: number;
  // Seconds since 1970, as in the packet rows; 0 for a device known only from a scan.
  last: number;
  // Present only in the merged list, from the last scan.
  mac?: string | null;
  ports?: string;
}

export const SEEN_DEVICE_LIMIT = 500;

export type SeenMap = ReadonlyMap<string, SeenDevice>;

const seen_store = create_store<SeenMap>(new Map());
const hosts_store = create_store<ScanHost[]>([]);

// Counts one batch of rows into a copy of `seen`; gives `seen` itself when nothing counted.
export function count_seen_rows(seen: SeenMap, rows: readonly PacketSummary[]): SeenMap {
  let next: Map<string, SeenDevice> | null = null;
  for (const row of rows) {
    for (const ip of [row.src, row.dst]) {
      if (!is_local_address(ip) || ip === "127.0.0.1" || ip === "::1") continue;
      const map: SeenMap = next ?? seen;
      const known = map.get(ip);
      if (!known && map.size >= SEEN_DEVICE_LIMIT) continue;
      next ??= new Map(seen);
      const device = known ?? { ip, packets: 0, bytes: 0, last: 0 };
      next.set(ip, { ...device, packets: device.packets + 1, bytes: device.bytes + row.length, last: row.time });
    }
  }
  return next ?? seen;
}

export function record_seen_devices(rows: readonly PacketSummary[]): void {
  seen_store.set(count_seen_rows(seen_store.get(), rows));
}

// Replaces the hosts of the last scan (each ended scan hands over its whole list).
export function set_scan_hosts(hosts: ScanHost[]): void {
  hosts_store.set(hosts);
}

export function ports_text(host: ScanHost): string {
  return host.ports.map((open) => `${open.port} (${open.service})`).join(", ");
}

export function merge_device_list(seen: SeenMap, hosts: readonly ScanHost[]): SeenDevice[] {
  const merged = new Map(seen);
  for (const host of hosts) {
    const device = merged.get(host.ip) ?? { ip: host.ip, packets: 0, bytes: 0, last: 0 };
    merged.set(host.ip, { ...device, mac: host.mac, ports: ports_text(host) });
  }
  return [...merged.values()];
}

// The merged list, computed again only when the seen map or the scan hosts change.
let merged_from: { seen: SeenMap; hosts: readonly ScanHost[]; list: SeenDevice[] } | null = null;

function get_device_list(): SeenDevice[] {
  const seen = seen_store.get();
  const hosts = hosts_store.get();
  if (!merged_from || merged_from.seen !== seen || merged_from.hosts !== hosts) {
    merged_from = { seen, hosts, list: merge_device_list(seen, hosts) };
  }
  return merged_from.list;
}

export const device_list = {
  get: get_device_list,
  subscribe(listener: () => void): () => void {
    const stop_seen = seen_store.subscribe(listener);
    const stop_hosts = hosts_store.subscribe(listener);
    return () => {
      stop_seen();
      stop_hosts();
    };
  },
};
