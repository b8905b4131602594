// The backup file: IP Storage, the filter list and every tunnel with its full text in one JSON
// file, and the import that adds such a file's contents without overwriting anything.
import { error_text } from "../model/errorText";
import { new_filter_id, normalise_filter_list } from "../model/filters";
import { read_settled_filters, replace_filters_since } from "../model/filterList";
import { cut_text } from "../model/text";
import { page_commands } from "../native/commands";
import { EVENT_FILTERS_SYNCED, fire_page_event } from "../native/names";
import {
  is_ip_storage_list,
  load_ip_storage,
  new_entry_id,
  save_ip_storage_locked,
  with_ip_storage_lock,
  type IpStorageEntry,
} from "../model/ipStorage";

export const BACKUP_KIND = "larkspan-backup";
export const NOT_A_BACKUP_TEXT = "That file is not a Larkspan backup.";
const NOTE_LIMIT = 500;

export interface BackupCounts {
  ips: number;
  filters: number;
  tunnels: number;
}

export interface BackupExport {
  name: string;
  text: string;
  summary: BackupCounts;
}

export interface BackupImportResult {
  added: BackupCounts;
  skipped: number;
  notes: string[];
}

export function backup_file_name(now: Date): string {
  return `larkspan-backup-${now.toISOString().slice(0, 10)}.json`;
}

export async function export_backup(now: () => Date = () => new Date()): Promise<BackupExport> {
  const [ips, stored_filters, listed] = await Promise.all([
    load_ip_storage(),
    page_commands.getFilters(),
    page_commands.vpnSyncList(),
  ]);
  const filters = normalise_filter_list(stored_filters);
  const tunnels: { name: string; text: string }[] = [];
  for (const { name } of listed) {
    tunnels.push({ name, text: await page_commands.vpnSyncRead(name) });
  }
  const moment = now();
  const file = { kind: BACKUP_KIND, version: 1, exportedAt: moment.toISOString(), ips, filters, tunnels };
  return {
    name: backup_file_name(moment),
    text: JSON.stringify(file, null, 2),
    summary: { ips: ips.length, filters: filters.length, tunnels: tunnels.length },
  };
}

function is_record(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// A `createdAt` of the file: a number, or a text that reads as one; 0 or nothing gives none.
function created_at(value: unknown): number | null {
  let number = Number.NaN;
  if (typeof value === "number") number = value;
  else if (typeof value === "string" && value.trim() !== "") number = Number(value);
  return Number.isFinite(number) && number !== 0 ? number : null;
}

// The file's entries as new entries of `current`: an empty address is passed over, one that
// `current` holds counts as skipped.
function new_entries(file: IpStorageEntry[], current: IpStorageEntry[], result: BackupImportResult): IpStorageEntry[] {
  const present = new Set(current.map((entry) => entry.address));
  const now = Date.now();
  const added: IpStorageEntry[] = [];
  for (const element of file) {
    const address = element.address;
    if (address === "") continue;
    if (present.has(address)) {
      result.skipped += 1;
      continue;
    }
    const note = element.note === undefined || element.note === null ? "" : String(element.note);
    added.push({
      id: new_entry_id(),
      address,
      note: cut_text(note, NOTE_LIMIT),
      createdAt: created_at(element.createdAt) ?? now,
    });
  }
  return added;
}

async function import_ips(ips: unknown, result: BackupImportResult): Promise<void> {
  if (!is_ip_storage_list(ips)) return;
  // Read and saved as one task of the IP Storage queue, so no other save falls in between.
  await with_ip_storage_lock(async () => {
    const current = await load_ip_storage();
    const added = new_entries(ips, current, result);
    if (added.length > 0) await save_ip_storage_locked([...current, ...added], current);
    result.added.ips = added.length;
  });
}

async function import_filters(filters: unknown, result: BackupImportResult): Promise<void> {
  if (!Array.isArray(filters)) return;
  const incoming = normalise_filter_list(filters);
  // Through the page's filter save chain; read again when the user changed the list meanwhile.
  for (;;) {
    const { stored, mark } = await read_settled_filters();
    const current = normalise_filter_list(stored);
    const names = new Set(current.map((filter) => filter.name));
    let skipped = 0;
    const added = [];
    for (const filter of incoming) {
      if (names.has(filter.name)) skipped += 1;
      else added.push({ ...filter, id: new_filter_id(), enabled: false });
    }
    if (added.length > 0 && !(await replace_filters_since(mark, [...current, ...added]))) continue;
    if (added.length > 0) fire_page_event(EVENT_FILTERS_SYNCED);
    result.skipped += skipped;
    result.added.filters = added.length;
    return;
  }
}

async function import_tunnels(tunnels: unknown, result: BackupImportResult): Promise<void> {
  if (!Array.isArray(tunnels)) return;
  const names = new Set((await page_commands.vpnSyncList()).map((tunnel) => tunnel.name));
  for (const element of tunnels) {
    if (!is_record(element) || typeof element.name !== "string" || typeof element.text !== "string") continue;
    const name = element.name;
    if (names.has(name)) {
      result.skipped += 1;
      continue;
    }
    try {
      await page_commands.vpnSyncWrite(name, element.text);
      names.add(name);
      result.added.tunnels += 1;
    } catch (failure) {
      result.notes.push(`Tunnel ${name} was not restored: ${error_text(failure)}`);
    }
  }
}

export async function import_backup(text: string): Promise<BackupImportResult> {
  let file: unknown;
  try {
    file = JSON.parse(text);
  } catch {
    throw NOT_A_BACKUP_TEXT;
  }
  if (!is_record(file) || file.kind !== BACKUP_KIND) throw NOT_A_BACKUP_TEXT;
  const result: BackupImportResult = { added: { ips: 0, filters: 0, tunnels: 0 }, skipped: 0, notes: [] };
  await import_ips(file.ips, result);
  await import_filters(file.filters, result);
  await import_tunnels(file.tunnels, result);
  return result;
}

function counted(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

export function export_message({ ips, filters, tunnels }: BackupCounts): string {
  return `Exported ${counted(ips, "IP address", "IP addresses")}, ${counted(filters, "filter", "filters")} and ${counted(tunnels, "tunnel", "tunnels")}.`;
}

export function import_message(result: BackupImportResult): string {
  const { ips, filters, tunnels } = result.added;
  const parts = [
    `Imported ${counted(ips, "IP address", "IP addresses")}, ${counted(filters, "filter", "filters")} (switched off) and ${counted(tunnels, "tunnel", "tunnels")}.`,
  ];
  if (result.skipped > 0) parts.push(`${result.skipped} already here, left as they are.`);
  return [...parts, ...result.notes].join(" ");
}
