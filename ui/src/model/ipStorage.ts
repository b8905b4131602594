// IP Storage, the address notebook in the store "ip-storage", and the tombstones of removed
// addresses in "ip-storage-deleted". Every save goes through one serial queue, so two saves
// never interleave their reads and writes.
import { page_commands } from "../native/commands";
import type { JsonValue } from "../native/invoke";
import {
  EVENT_IP_STORAGE_CHANGED,
  EVENT_IP_STORAGE_EDITED,
  STORE_IP_STORAGE,
  STORE_IP_STORAGE_DELETED,
  fire_page_event,
} from "../native/names";

export interface IpStorageEntry {
  id: string;
  address: string;
  note: string;
  createdAt: number;
  updatedAt?: number;
  // Members a later version may add are kept as they are.
  [member: string]: JsonValue | undefined;
}

export const IP_NOTE_LIMIT = 500;

function is_record(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function is_ip_storage_list(value: unknown): value is IpStorageEntry[] {
  return Array.isArray(value) && value.every((entry) => is_record(entry) && typeof entry.address === "string");
}

export async function load_ip_storage(): Promise<IpStorageEntry[]> {
  const stored = await page_commands.getStore(STORE_IP_STORAGE);
  return is_ip_storage_list(stored) ? stored : [];
}

// Address → time of removal. Addresses are outside text, so the map is read into a Map and
// written back with Object.fromEntries, which never goes through an object's prototype.
export async function load_ip_tombstones(): Promise<Map<string, JsonValue>> {
  const stored = await page_commands.getStore(STORE_IP_STORAGE_DELETED);
  return new Map(is_record(stored) ? Object.entries(stored as Record<string, JsonValue>) : []);
}

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

export function new_entry_id(): string {
  let random = "";
  for (let i = 0; i < 6; i += 1) random += BASE36[Math.floor(Math.random() * 36)];
  return `${Date.now().toString(36)}-${random}`;
}

// The last save in the queue; it never fails, so a failed save does not hold up later ones.
let queue: Promise<unknown> = Promise.resolve();

function enqueue<T>(step: () => Promise<T>): Promise<T> {
  const run = queue.then(step);
  queue = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

async function write_ip_storage(list: IpStorageEntry[], previous: IpStorageEntry[]): Promise<IpStorageEntry[]> {
  const now = Date.now();
  const notes = new Map(previous.map((entry) => [entry.address, entry.note]));
  const saved = list.map((entry) =>
    !notes.has(entry.address) || notes.get(entry.address) !== entry.note ? { ...entry, updatedAt: now } : entry,
  );
  const tombstones = await load_ip_tombstones();
  const kept = new Set(saved.map((entry) => entry.address));
  let changed = false;
  for (const entry of previous) {
    if (!kept.has(entry.address)) {
      tombstones.set(entry.address, now);
      changed = true;
    }
  }
  for (const address of kept) changed = tombstones.delete(address) || changed;
  await page_commands.saveStore(STORE_IP_STORAGE, saved);
  if (changed) await page_commands.saveStore(STORE_IP_STORAGE_DELETED, Object.fromEntries(tombstones));
  fire_page_event(EVENT_IP_STORAGE_CHANGED);
  fire_page_event(EVENT_IP_STORAGE_EDITED);
  return saved;
}

// Saves `list` as IP Storage: new or relabelled entries are stamped, removed addresses get a
// tombstone and kept ones lose theirs. `previous` is the list before the change (read afresh
// when not given).
export function save_ip_storage(list: IpStorageEntry[], previous?: IpStorageEntry[]): Promise<IpStorageEntry[]> {
  return enqueue(async () => write_ip_storage(list, previous ?? (await load_ip_storage())));
}

// Reads the stored list and saves what `change` makes of it, as one step of the queue, so no
// other save falls between the read and the write. `change` may fail, and then nothing is saved.
export function edit_ip_storage<T>(
  change: (current: IpStorageEntry[]) => { list: IpStorageEntry[]; result: T },
): Promise<T> {
  return enqueue(async () => {
    const current = await load_ip_storage();
    const { list, result } = change(current);
    await write_ip_storage(list, current);
    return result;
  });
}
