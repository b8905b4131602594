// The account's two sync tables: `ip_entries` (one row per address) and `sync_items` (the
// filter list as the row "all" of kind "filters", and one row per tunnel of kind "tunnel").
// Rows are never removed, only marked deleted; the back-end stamps `updated_at` on every write.
import { MINIMAL_PREFER, read_rows, table_request, text_of, UPSERT_PREFER, type Row } from "../account/tables";
import type { RemoteEntry } from "./merge";
import { remote_time } from "../account/remoteTime";

export const IP_ROW_LIMIT = 10_000;
export const SYNC_ITEM_LIMIT = 1_000;

export type SyncKind = "filters" | "tunnel";

export interface SyncItem {
  name: string;
  fingerprint: string;
  body: string;
  updatedAt: number;
  deleted: boolean;
}

// What every row of the two tables carries besides its own columns.
interface Stamped {
  updatedAt: number;
  deleted: boolean;
}

// The rows a read of one of the two tables gave, each with its own columns as `columns` reads
// them and its stamps; a row without its key column as a text is left out.
async function read_synced_rows<T>(
  path: string,
  token: string,
  key: string,
  columns: (row: Row, key: string) => T,
): Promise<(T & Stamped)[]> {
  const rows = await read_rows(path, token);
  return rows
    .filter((row) => typeof row[key] === "string")
    .map((row) => ({
      ...columns(row, row[key] as string),
      updatedAt: remote_time(row.updated_at),
      deleted: row.deleted === true,
    }));
}

export function list_ip_rows(token: string): Promise<RemoteEntry[]> {
  return read_synced_rows(
    `/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=${IP_ROW_LIMIT}`,
    token,
    "address",
    (row, address) => ({ address, label: text_of(row.label) }),
  );
}

export async function push_ip_rows(token: string, push: { address: string; label: string }[]): Promise<void> {
  if (push.length === 0) return;
  await table_request("/rest/v1/ip_entries?on_conflict=user_id,address", {
    method: "POST",
    token,
    body: push.map(({ address, label }) => ({ address, label, deleted: false })),
    prefer: UPSERT_PREFER,
  });
}

export async function mark_ip_row_deleted(token: string, address: string): Promise<void> {
  await table_request(`/rest/v1/ip_entries?address=eq.${encodeURIComponent(address)}`, {
    method: "PATCH",
    token,
    body: { deleted: true },
    prefer: MINIMAL_PREFER,
  });
}

export function list_sync_items(token: string, kind: SyncKind): Promise<SyncItem[]> {
  return read_synced_rows(
    `/rest/v1/sync_items?kind=eq.${kind}&select=name,fingerprint,body,updated_at,deleted&limit=${SYNC_ITEM_LIMIT}`,
    token,
    "name",
    (row, name) => ({ name, fingerprint: text_of(row.fingerprint), body: text_of(row.body) }),
  );
}

export interface SyncItemWrite {
  name: string;
  fingerprint: string;
  body: string;
}

export async function upsert_sync_items(token: string, kind: SyncKind, rows: SyncItemWrite[]): Promise<void> {
  if (rows.length === 0) return;
  await table_request("/rest/v1/sync_items?on_conflict=user_id,kind,name", {
    method: "POST",
    token,
    body: rows.map(({ name, fingerprint, body: content }) => ({
      name,
      fingerprint,
      body: content,
      kind,
      deleted: false,
    })),
    prefer: UPSERT_PREFER,
  });
}

export async function delete_sync_item(token: string, kind: SyncKind, name: string): Promise<void> {
  await table_request(`/rest/v1/sync_items?kind=eq.${kind}&name=eq.${encodeURIComponent(name)}`, {
    method: "PATCH",
    token,
    body: { deleted: true, body: "" },
    prefer: MINIMAL_PREFER,
  });
}
