// The tunnel step of a sync run: tunnels against the account's rows of kind "tunnel", with the
// merge of IP Storage, the file's hash standing for the label. A run never deletes a tunnel
// file.
import { page_commands } from "../native/commands";
import type { JsonValue } from "../native/invoke";
import { STORE_VPN_DELETED } from "../native/names";
import { error_text } from "../model/errorText";
import { read_tombstones, wipe_consumed_tunnel_tombstones } from "../model/tunnelTombstones";
import { new_entry_id } from "../model/ipStorage";
import { merge_synced_entries, tombstone_map, type LocalEntry, type RemoteEntry } from "./merge";
import type { SyncResult } from "./result";
import { delete_sync_item, list_sync_items, upsert_sync_items } from "./tables";

export function set_aside_note(count: number): string {
  return count === 1
    ? "1 tunnel was removed from your account elsewhere. It stays on this computer, not synced."
    : `${count} tunnels were removed from your account elsewhere. They stay on this computer, not synced.`;
}

export async function sync_tunnels(token: string, result: SyncResult): Promise<void> {
  const rows = await list_sync_items(token, "tunnel");
  const local = await page_commands.vpnSyncList();

  // Deleted from the account elsewhere at or after this file last changed: set aside.
  const set_aside = new Set(
    local
      .filter((tunnel) =>
        rows.some((row) => row.name === tunnel.name && row.deleted && row.updatedAt >= tunnel.modified),
      )
      .map((tunnel) => tunnel.name),
  );
  if (set_aside.size > 0) result.notes.push(set_aside_note(set_aside.size));

  const stored = read_tombstones(await page_commands.getStore(STORE_VPN_DELETED));
  const consumed = new Map<string, JsonValue>(Object.entries(stored));

  const local_entries: LocalEntry[] = local
    .filter((tunnel) => !set_aside.has(tunnel.name))
    .map((tunnel) => ({
      id: tunnel.name,
      address: tunnel.name,
      note: tunnel.hash,
      createdAt: tunnel.modified,
      updatedAt: tunnel.modified,
    }));
  const remote_rows = rows.filter((row) => !set_aside.has(row.name));
  const remote: RemoteEntry[] = remote_rows.map((row) => ({
    address: row.name,
    label: row.fingerprint,
    updatedAt: row.updatedAt,
    deleted: row.deleted,
  }));
  const tombstones = tombstone_map(Object.fromEntries([...consumed].filter(([name]) => !set_aside.has(name))));
  const outcome = merge_synced_entries(local_entries, tombstones, remote, new_entry_id);

  const pushes = [];
  for (const { address: name, label: hash } of outcome.push) {
    pushes.push({ name, fingerprint: hash, body: await page_commands.vpnSyncRead(name) });
  }
  await upsert_sync_items(token, "tunnel", pushes);
  for (const name of outcome.remove) await delete_sync_item(token, "tunnel", name);

  const here = new Map(local.map((tunnel) => [tunnel.name, tunnel]));
  const in_account = new Map<string, (typeof rows)[number]>();
  for (const row of remote_rows) in_account.set(row.name, row);
  let written = 0;
  for (const entry of outcome.entries) {
    if (here.get(entry.address)?.hash === entry.note) continue;
    const row = in_account.get(entry.address);
    if (row === undefined || row.deleted) continue;
    try {
      await page_commands.vpnSyncWrite(entry.address, row.body);
      written += 1;
    } catch (failure) {
      result.notes.push(`${entry.address}: ${error_text(failure)}`);
    }
  }

  await wipe_consumed_tunnel_tombstones(consumed);
  result.added += written;
  result.sent += pushes.length;
  result.removed += outcome.remove.length;
}
