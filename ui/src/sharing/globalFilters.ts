// Global filters: filters an administrator publishes for every account, each of which an
// account can switch on or off for itself.
import { normalise_filter, type Filter, type GlobalFilter } from "../model/filters";
import { EVENT_GLOBAL_FILTERS_SYNCED, fire_page_event } from "../native/names";
import { is_admin_account } from "./profiles";
import { MINIMAL_PREFER, read_rows, table_request, text_of, UPSERT_PREFER } from "../account/tables";
import { own_user_id, q } from "./tables";

export function global_filter_from_row(id: string, name: string, enabled: boolean, body: string): GlobalFilter {
  let fields: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed))
      fields = parsed as Record<string, unknown>;
  } catch {
    // A body that is not JSON gives a filter with only its name.
  }
  return { ...normalise_filter({ ...fields, id, name, enabled }, true), globalId: id };
}

// The stored body: the filter without the members the row keeps itself.
const ROW_MEMBERS = ["id", "name", "enabled", "globalId"];

export function global_filter_body(filter: Filter | GlobalFilter): string {
  const rest: Record<string, unknown> = { ...filter };
  for (const member of ROW_MEMBERS) delete rest[member];
  return JSON.stringify(rest);
}

export interface GlobalFilterLoad {
  filters: GlobalFilter[];
  admin: boolean;
}

export async function load_global_filters(): Promise<GlobalFilterLoad> {
  const [rows, overrides, admin] = await Promise.all([
    read_rows("/rest/v1/global_filters?deleted=eq.false&select=id,name,body,enabled&order=created_at.asc&limit=200"),
    read_rows("/rest/v1/global_filter_overrides?select=filter_id,enabled&limit=1000"),
    is_admin_account(),
  ]);
  const own = new Map<string, boolean>();
  for (const override of overrides) {
    if (typeof override.enabled === "boolean") own.set(text_of(override.filter_id), override.enabled);
  }
  const filters = rows.map((row) => {
    const id = text_of(row.id);
    return global_filter_from_row(id, text_of(row.name), own.get(id) ?? row.enabled === true, text_of(row.body));
  });
  return { filters, admin };
}

export async function set_global_filter_override(global_id: string, enabled: boolean): Promise<void> {
  const { userId } = await own_user_id();
  await table_request("/rest/v1/global_filter_overrides?on_conflict=user_id,filter_id", {
    method: "POST",
    body: { user_id: userId, filter_id: global_id, enabled },
    prefer: UPSERT_PREFER,
  });
  fire_page_event(EVENT_GLOBAL_FILTERS_SYNCED);
}

export async function publish_global_filter(filter: Filter): Promise<void> {
  await table_request("/rest/v1/global_filters", {
    method: "POST",
    body: { name: filter.name, body: global_filter_body(filter), enabled: filter.enabled },
    prefer: MINIMAL_PREFER,
  });
  fire_page_event(EVENT_GLOBAL_FILTERS_SYNCED);
}

export async function edit_global_filter(global_id: string, filter: Filter): Promise<void> {
  await table_request(`/rest/v1/global_filters?id=eq.${q(global_id)}`, {
    method: "PATCH",
    body: { name: filter.name, body: global_filter_body(filter), enabled: filter.enabled },
    prefer: MINIMAL_PREFER,
  });
  fire_page_event(EVENT_GLOBAL_FILTERS_SYNCED);
}

export async function retire_global_filter(global_id: string): Promise<void> {
  await table_request(`/rest/v1/global_filters?id=eq.${q(global_id)}`, {
    method: "PATCH",
    body: { deleted: true },
    prefer: MINIMAL_PREFER,
  });
  fire_page_event(EVENT_GLOBAL_FILTERS_SYNCED);
}
