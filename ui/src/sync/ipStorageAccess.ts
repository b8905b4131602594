// What the sync and the backup need of the IP Storage data layer. Every write of the list or
// its tombstones runs in one serial queue, so a read-then-write never interleaves with another.
import { page_commands } from "../native/commands";
import type { JsonValue } from "../native/invoke";
import { EVENT_IP_STORAGE_CHANGED, EVENT_IP_STORAGE_EDITED, STORE_IP_STORAGE, STORE_IP_STORAGE_DELETED, fire_page_event } from "../native/names";
import type { LocalEntry } from "./merge";

export type IpStorageEntry = LocalEntry;

let queue: Promise<unknown> = Promise.resolve();

export function in_ip_storage_queue<T>(task: () => Promise<T>): Promise<T> {
  const run = queue.then(task, task);
  queue = run.catch(() => undefined);
  return run;
}

export function is_ip_storage_list(value: unknown): value is IpStorageEntry[] {
  return (
    Array.isArray(value) &&
    value.every(
      (element) =>
        element !== null &&
        typeof element === "object" &&
        !Array.isArray(element) &&
        typeof (element as Record<string, unknown>).address === "string",
    )
  );
}

export async function load_ip_storage(): Promise<IpStorageEntry[]> {
  const stored = await page_commands.getStore(STORE_IP_STORAGE);
  return is_ip_storage_list(stored) ? stored : [];
}

export async function load_ip_tombstones(): Promise<Record<string, JsonValue>> {
  const stored = await page_commands.getStore(STORE_IP_STORAGE_DELETED);
  return stored !== null && typeof stored === "object" && !Array.isArray(stored) ? { ...stored } : {};
}

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

export function new_entry_id(): string {
  let random = "";
  for (let i = 0; i < 6; i += 1) random += BASE36[Math.floor(Math.random() * 36)];
  return `${Date.now().toString(36)}-${random}`;
}

export function save_ip_storage(list: IpStorageEntry[], previous?: IpStorageEntry[]): Promise<IpStorageEntry[]> {
  return in_ip_storage_queue(async () => {
    const before = previous ?? (await load_ip_storage());
    const now = Date.now();
    const old_notes = new Map(before.map((entry) => [entry.address, entry.note]));
    const saved = list.map((entry) =>
      !old_notes.has(entry.address) || old_notes.get(entry.address) !== entry.note ? { ...entry, updatedAt: now } : entry,
    );
    const tombstones = await load_ip_tombstones();
    const kept = new Set(saved.map((entry) => entry.address));
    let changed = false;
    for (const entry of before) {
      if (!kept.has(entry.address)) {
        tombstones[entry.address] = now;
        changed = true;
      }
    }
    for (const address of kept) {
      if (Object.hasOwn(tombstones, address)) {
        delete tombstones[address];
        changed = true;
      }
    }
    await page_commands.saveStore(STORE_IP_STORAGE, saved);
    if (changed) await page_commands.saveStore(STORE_IP_STORAGE_DELETED, tombstones);
    fire_page_event(EVENT_IP_STORAGE_CHANGED);
    fire_page_event(EVENT_IP_STORAGE_EDITED);
    return saved;
  });
}
