// The filter step of a sync run: the whole list as the one row "all" of kind "filters",
// compared by fingerprint with the fingerprint remembered at the end of the last run.
import { SyncError } from "../account/request";
import { read_settled_filters, replace_filters_since } from "../model/filterList";
import { EVENT_FILTERS_SYNCED, fire_page_event } from "../native/names";
import { fingerprint_text } from "./fingerprint";
import type { SyncResult } from "./result";
import { list_sync_items, upsert_sync_items } from "./tables";

export const DAMAGED_FILTERS_TEXT = "The filter list in your account is damaged.";
export const FILTER_UNION_NOTE = "Filters had changed in two places, so both sets were kept.";

function id_of(element: unknown): string {
  if (element === null || typeof element !== "object" || Array.isArray(element)) return "";
  const id = (element as Record<string, unknown>).id;
  return id === undefined ? "" : String(id);
}

// The local list followed by every account element whose id is not among the local ids.
export function filter_union(local: readonly unknown[], account: readonly unknown[]): unknown[] {
  const ids = new Set(local.map(id_of));
  return [...local, ...account.filter((element) => !ids.has(id_of(element)))];
}

// Gives the fingerprint the session remembers after the run. `filters_hash` is the one it
// remembered before.
export async function sync_filters(token: string, result: SyncResult, filters_hash: string | null): Promise<string> {
  const rows = await list_sync_items(token, "filters");
  const account_row = rows.find((item) => item.name === "all" && !item.deleted);

  const { stored, mark } = await read_settled_filters();
  const local: unknown[] = Array.isArray(stored) ? stored : [];
  const local_text = JSON.stringify(local);
  const local_fp = await fingerprint_text(local_text);

  const upload = async (list: readonly unknown[]) => {
    const body = JSON.stringify(list);
    await upsert_sync_items(token, "filters", [{ name: "all", fingerprint: await fingerprint_text(body), body }]);
    result.sent += 1;
  };
  // When the user changed the list while the step ran, the account's list is not stored here:
  // the remembered fingerprint stays, so the next run sees both sides changed and keeps both.
  const take = async (list: readonly unknown[]): Promise<boolean> => {
    const stored_here = await replace_filters_since(mark, list);
    if (stored_here) fire_page_event(EVENT_FILTERS_SYNCED);
    return stored_here;
  };
  const kept_hash = filters_hash ?? local_fp;

  if (account_row === undefined) {
    if (local.length > 0) await upload(local);
    return local_fp;
  }
  if (account_row.fingerprint === local_fp) return local_fp;
  if (filters_hash !== local_fp && filters_hash === account_row.fingerprint) {
    await upload(local);
    return local_fp;
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(account_row.body);
  } catch {
    throw new SyncError(DAMAGED_FILTERS_TEXT);
  }
  const account: unknown[] = Array.isArray(parsed) ? parsed : [];
  if (filters_hash === local_fp) {
    if (!(await take(account))) return kept_hash;
    result.added += account.length;
    return fingerprint_text(JSON.stringify(account));
  }
  const union = filter_union(local, account);
  if (!(await take(union))) return kept_hash;
  await upload(union);
  result.notes.push(FILTER_UNION_NOTE);
  return fingerprint_text(JSON.stringify(union));
}
