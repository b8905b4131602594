// The IP Storage view's list rules: search and order, the CSV export and the selection.
import { csv_cell } from "../../model/csv";
import type { IpStorageEntry } from "../../model/ipStorage";

function created(entry: IpStorageEntry): number {
  return typeof entry.createdAt === "number" && Number.isFinite(entry.createdAt) ? entry.createdAt : 0;
}

// The entries whose address or label holds the search text (any case), newest first.
export function shown_entries(list: readonly IpStorageEntry[], search: string): IpStorageEntry[] {
  const wanted = search.trim().toLowerCase();
  const matching =
    wanted === ""
      ? [...list]
      : list.filter(
          (entry) =>
            entry.address.toLowerCase().includes(wanted) ||
            String(entry.note ?? "")
              .toLowerCase()
              .includes(wanted),
        );
  return matching.sort((a, b) => created(b) - created(a));
}

function iso_time(milliseconds: unknown): string {
  if (typeof milliseconds !== "number" || !Number.isFinite(milliseconds)) return "";
  const date = new Date(milliseconds);
  return Number.isNaN(date.getTime()) ? "" : date.toISOString();
}

// The day an entry was made, in the user's own date format.
export function added_date(entry: IpStorageEntry): string {
  const date = new Date(created(entry));
  return typeof entry.createdAt === "number" && !Number.isNaN(date.getTime()) ? date.toLocaleDateString() : "";
}

export function ip_storage_csv(entries: readonly IpStorageEntry[]): string {
  const lines = ["Address,Label,Added"];
  for (const entry of entries) {
    lines.push([entry.address, entry.note ?? "", iso_time(entry.createdAt)].map(csv_cell).join(","));
  }
  return lines.map((line) => `${line}\r\n`).join("");
}

const two = (value: number) => String(value).padStart(2, "0");

// "ip-storage-" and the UTC time as year-month-day-hour-minute-second.
export function ip_storage_file_name(now: Date): string {
  const parts = [
    String(now.getUTCFullYear()),
    two(now.getUTCMonth() + 1),
    two(now.getUTCDate()),
    two(now.getUTCHours()),
    two(now.getUTCMinutes()),
    two(now.getUTCSeconds()),
  ];
  return `ip-storage-${parts.join("-")}.csv`;
}

// The selected ids that still name an entry; the same set when none went.
export function pruned_selection(selection: ReadonlySet<string>, list: readonly IpStorageEntry[]): ReadonlySet<string> {
  const ids = new Set(list.map((entry) => entry.id));
  const kept = [...selection].filter((id) => ids.has(id));
  return kept.length === selection.size ? selection : new Set(kept);
}

export type HeaderBoxState = "none" | "some" | "all";

export function header_box_state(shown: readonly IpStorageEntry[], selection: ReadonlySet<string>): HeaderBoxState {
  const chosen = shown.filter((entry) => selection.has(entry.id)).length;
  if (chosen === 0) return "none";
  return chosen === shown.length ? "all" : "some";
}

export function sync_text(result: { added: number; sent: number; removed: number }): string {
  return `Synced. ${result.added} added here, ${result.sent} sent, ${result.removed} removed from the account.`;
}
