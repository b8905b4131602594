// The IP Storage step of a sync run: entry by entry against the account's `ip_entries` rows.
//
// The step reads the list and its tombstones, merges, writes to the account and only then
// stores its local outcome. Edits saved in between are kept: the outcome is laid over the list
// as it is by then, taking only the addresses the step changed and the user did not, and only
// the tombstones the step consumed (same address, same time) are wiped.
import { page_commands } from "../native/commands";
import { STORE_IP_STORAGE } from "../native/names";
import {
  load_ip_storage,
  load_ip_tombstones,
  new_entry_id,
  notify_ip_storage_changed,
  save_ip_tombstones,
  with_ip_storage_lock,
} from "../model/ipStorage";
import { merge_synced_entries, tombstone_map, type LocalEntry } from "./merge";
import type { SyncResult } from "./result";
import { list_ip_rows, mark_ip_row_deleted, push_ip_rows } from "./tables";

// A stable text of an entry: its members in ascending key order.
function entry_text(entry: LocalEntry | undefined): string {
  if (entry === undefined) return "";
  return JSON.stringify(Object.fromEntries(Object.entries(entry).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))));
}

function same_list(a: readonly LocalEntry[], b: readonly LocalEntry[]): boolean {
  return a.length === b.length && a.every((entry, index) => entry_text(entry) === entry_text(b[index]));
}

function by_address(list: readonly LocalEntry[]): Map<string, LocalEntry> {
  const map = new Map<string, LocalEntry>();
  for (const entry of list) map.set(entry.address, entry);
  return map;
}

// The merged list laid over `current`, the list as it is now; `before` is what the merge read.
// Unchanged since the read, `current` gives way to the merged list whole. Otherwise every
// address the merge changed takes the merged state, unless the user changed it too since the
// read, when the user's state stands (the next run sends it).
export function lay_over(
  before: readonly LocalEntry[],
  merged: readonly LocalEntry[],
  current: readonly LocalEntry[],
): LocalEntry[] {
  if (same_list(before, current)) return [...merged];
  const was = by_address(before);
  const now = by_address(merged);
  const changed_by_sync = (address: string) => entry_text(was.get(address)) !== entry_text(now.get(address));
  const changed_by_user = (address: string, entry: LocalEntry | undefined) =>
    entry_text(was.get(address)) !== entry_text(entry);
  const present = by_address(current);
  const result: LocalEntry[] = [];
  const placed = new Set<string>();
  for (const entry of current) {
    const address = entry.address;
    if (placed.has(address)) continue;
    placed.add(address);
    const own = present.get(address);
    if (changed_by_sync(address) && !changed_by_user(address, own)) {
      const merged_entry = now.get(address);
      if (merged_entry !== undefined) result.push(merged_entry);
    } else if (own !== undefined) {
      result.push(own);
    }
  }
  for (const entry of merged) {
    const address = entry.address;
    if (placed.has(address) || was.has(address)) continue;
    placed.add(address);
    result.push(entry);
  }
  return result;
}

export async function sync_ip_storage(token: string, result: SyncResult): Promise<void> {
  const rows = await list_ip_rows(token);
  const [before, consumed] = await with_ip_storage_lock(() => Promise.all([load_ip_storage(), load_ip_tombstones()]));
  const outcome = merge_synced_entries(before, tombstone_map(consumed), rows, new_entry_id);

  await push_ip_rows(token, outcome.push);
  for (const address of outcome.remove) await mark_ip_row_deleted(token, address);

  await with_ip_storage_lock(async () => {
    if (outcome.changedLocal) {
      const current = await load_ip_storage();
      const saved = lay_over(before, outcome.entries, current);
      await page_commands.saveStore(STORE_IP_STORAGE, saved);
      notify_ip_storage_changed();
    }
    const tombstones = await load_ip_tombstones();
    for (const [address, time] of Object.entries(consumed)) {
      if (Object.hasOwn(tombstones, address) && JSON.stringify(tombstones[address]) === JSON.stringify(time)) {
        delete tombstones[address];
      }
    }
    await save_ip_tombstones(tombstones);
  });

  const read = new Set(before.map((entry) => entry.address));
  result.added += outcome.entries.filter((entry) => !read.has(entry.address)).length;
  result.sent += outcome.push.length;
  result.removed += outcome.remove.length;
}
