// What the sharing panel does: share or stop sharing one of the user's items, and add a copy
// of another account's shared item to the user's own.
import { replace_filters, filter_list } from "../model/filterList";
import { new_filter_id, normalise_filter_list, type Filter } from "../model/filters";
import { edit_ip_storage, IP_NOTE_LIMIT, new_entry_id, type IpStorageEntry } from "../model/ipStorage";
import { cut_text } from "../model/text";
import { page_commands } from "../native/commands";
import { EVENT_FILTERS_SYNCED, fire_page_event } from "../native/names";
import { free_tunnel_name } from "./freeTunnelName";
import { IP_SHARE_NAME, share_item, unshare_item, type SharedItem } from "./sharedItems";
import { es } from "./tables";

export async function tunnel_names(): Promise<string[]> {
  return (await page_commands.vpnSyncList()).map((tunnel) => tunnel.name);
}

// The body of a shared IP Storage: every entry's address and note, in stored order.
export function ip_share_body(entries: IpStorageEntry[]): string {
  return JSON.stringify(entries.map((entry) => ({ address: entry.address, note: entry.note })));
}

export function filter_share_body(filter: Filter): string {
  return JSON.stringify({ ...filter, enabled: false });
}

export type YourItem =
  | { kind: "tunnel"; name: string }
  | { kind: "filter"; name: string; filter: Filter }
  | { kind: "ip"; entries: IpStorageEntry[] };

// Shares the item, or stops sharing it when it is shared now; gives the status text.
export async function toggle_share(item: YourItem, shared_now: boolean): Promise<string> {
  if (item.kind === "ip") {
    if (shared_now) {
      await unshare_item("ip", IP_SHARE_NAME);
      return "Stopped sharing your IP Storage.";
    }
    await share_item("ip", IP_SHARE_NAME, ip_share_body(item.entries));
    const n = item.entries.length;
    return `Your whole IP Storage (${n} address${es(n)}) is now shared with every account.`;
  }
  if (shared_now) {
    await unshare_item(item.kind, item.name);
    return `Stopped sharing ${item.name}.`;
  }
  const body = item.kind === "tunnel" ? await page_commands.vpnSyncRead(item.name) : filter_share_body(item.filter);
  await share_item(item.kind, item.name, body);
  return `${item.name} is now shared with every account.`;
}

async function add_addresses(row: SharedItem): Promise<string> {
  const parsed: unknown = JSON.parse(row.body);
  const list = Array.isArray(parsed) ? parsed : [parsed];
  return edit_ip_storage((current) => {
    const present = new Set(current.map((entry) => entry.address));
    const added: IpStorageEntry[] = [];
    for (const element of list) {
      if (element === null || typeof element !== "object" || Array.isArray(element)) continue;
      const { address, note } = element as { address?: unknown; note?: unknown };
      if (typeof address !== "string" || present.has(address)) continue;
      present.add(address);
      added.push({
        id: new_entry_id(),
        address,
        note: cut_text(typeof note === "string" ? note : "", IP_NOTE_LIMIT),
        createdAt: Date.now(),
      });
    }
    if (added.length === 0) {
      throw list.length > 1
        ? "Every address in that list is already in your IP Storage."
        : "That address is already in your IP Storage.";
    }
    const left = list.length - added.length;
    const status = `Added ${added.length} address${es(added.length)} to your IP Storage.`;
    return { list: [...current, ...added], result: left > 0 ? `${status} (${left} already there.)` : status };
  });
}

async function add_tunnel(row: SharedItem): Promise<string> {
  const name = free_tunnel_name(row.name, row.ownerName, new Set(await tunnel_names()));
  await page_commands.vpnSyncWrite(name, row.body);
  return `Added ${row.name} to your VPN tunnels.`;
}

// The shared filter joins the user's list through the shell's save chain, so a change made in
// the Filters view at the same moment is kept.
async function add_filter(row: SharedItem): Promise<string> {
  const [shared] = normalise_filter_list([JSON.parse(row.body)]);
  if (shared === undefined) throw "That shared filter is damaged.";
  await replace_filters([...filter_list.get(), { ...shared, id: new_filter_id(), enabled: false }]);
  fire_page_event(EVENT_FILTERS_SYNCED);
  return `Added ${row.name} to your filters. Filters are added switched off.`;
}

// Adds a copy of another account's shared row; gives the status text.
export function add_to_mine(row: SharedItem): Promise<string> {
  if (row.kind === "ip") return add_addresses(row);
  if (row.kind === "tunnel") return add_tunnel(row);
  return add_filter(row);
}
