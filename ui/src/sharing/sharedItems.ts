// The shared library: rows any account may read, each written and removed by its owner (or by
// an administrator).
import { remote_time } from "../account/remoteTime";
import { read_rows, table_request, text_of, UPSERT_PREFER } from "../account/tables";
import { own_user_id, q } from "./tables";

export type ShareKind = "tunnel" | "filter" | "ip";

export interface SharedItem {
  id: string;
  ownerId: string;
  ownerName: string;
  kind: string;
  name: string;
  body: string;
  updatedAt: number;
}

export const IP_SHARE_NAME = "IP Storage";

export async function list_shared_items(): Promise<SharedItem[]> {
  const rows = await read_rows(
    "/rest/v1/shared_items?select=id,owner_id,owner_name,kind,name,body,updated_at&order=updated_at.desc&limit=500",
  );
  return rows.map((row) => ({
    id: text_of(row.id),
    ownerId: text_of(row.owner_id),
    ownerName: text_of(row.owner_name),
    kind: text_of(row.kind),
    name: text_of(row.name),
    body: text_of(row.body),
    updatedAt: remote_time(row.updated_at),
  }));
}

export async function share_item(kind: ShareKind, name: string, body: string): Promise<void> {
  const { session } = await own_user_id();
  await table_request("/rest/v1/shared_items?on_conflict=owner_id,kind,name", {
    method: "POST",
    body: { kind, name, body, owner_name: session.username },
    prefer: UPSERT_PREFER,
  });
}

export async function unshare_item(kind: ShareKind, name: string): Promise<void> {
  const { userId } = await own_user_id();
  await table_request(`/rest/v1/shared_items?owner_id=eq.${q(userId)}&kind=eq.${q(kind)}&name=eq.${q(name)}`, {
    method: "DELETE",
  });
}

export async function remove_shared_item(id: string): Promise<void> {
  await table_request(`/rest/v1/shared_items?id=eq.${q(id)}`, { method: "DELETE" });
}

// How many addresses a shared IP list holds: the list's length, 1 for a single value, or
// nothing when the body is not JSON.
export function shared_address_count(body: string): number | null {
  try {
    const parsed: unknown = JSON.parse(body);
    return Array.isArray(parsed) ? parsed.length : 1;
  } catch {
    return null;
  }
}
