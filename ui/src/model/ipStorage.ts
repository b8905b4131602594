// IP Storage, the user's notebook of addresses with labels: the store "ip-storage", the
// removals remembered in "ip-storage-deleted" (so the account sync can tell a deletion from an
// address that was never there), and the two page events that tell other views about changes.
//
// Every read-change-write of the two stores in the page goes through one queue
// (`with_ip_storage_lock`), so a label saved from the Capture view, an edit in the IP Storage
// view and a sync step never write over each other's changes or tombstones.
import { page_commands } from "../native/commands";
import type { JsonValue } from "../native/invoke";
import {
  EVENT_IP_STORAGE_CHANGED,
  EVENT_IP_STORAGE_EDITED,
  fire_page_event,
  STORE_IP_STORAGE,
  STORE_IP_STORAGE_DELETED,
} from "../native/names";
import { cut_text } from "./text";
import { read_tombstones, type Tombstones } from "./tunnelTombstones";

export interface IpStorageEntry {
  id: string;
  // Any text, not only an IP address.
  address: string;
  // The label; empty means none.
  note: string;
  // Milliseconds since 1970.
  createdAt: number;
  // The last save that added the entry or changed its note.
  updatedAt?: number;
  // Members a later version may add are kept as they are.
  [member: string]: JsonValue | undefined;
}

// Address to the time (milliseconds since 1970) it was removed here. Built without a prototype,
// so any address text is an ordinary key.
export type IpTombstones = Tombstones;

export const IP_ADDRESS_LIMIT = 100;
export const IP_NOTE_LIMIT = 500;

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

export function new_entry_id(): string {
  let random = "";
  for (let i = 0; i < 6; i += 1) random += BASE36[Math.floor(Math.random() * 36)];
  return `${Date.now().toString(36)}-${random}`;
}

function is_record(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// A valid "ip-storage" value: a list whose every element is an object with a text `address`.
export function is_ip_storage_list(value: unknown): value is IpStorageEntry[] {
  return Array.isArray(value) && value.every((element) => is_record(element) && typeof element.address === "string");
}

// The stored list when it is valid, else an empty list; fails with the command's error.
export async function load_ip_storage(): Promise<IpStorageEntry[]> {
  const stored = await page_commands.getStore(STORE_IP_STORAGE);
  return is_ip_storage_list(stored) ? stored : [];
}

// The stored tombstones when they are a plain object, else none; fails with the command's error.
export async function load_ip_tombstones(): Promise<IpTombstones> {
  return read_tombstones(await page_commands.getStore(STORE_IP_STORAGE_DELETED));
}

export function save_ip_tombstones(tombstones: IpTombstones): Promise<null> {
  return page_commands.saveStore(STORE_IP_STORAGE_DELETED, tombstones);
}

export function notify_ip_storage_changed(): void {
  fire_page_event(EVENT_IP_STORAGE_CHANGED);
}

function subscribe(name: string, listener: () => void): () => void {
  const handler = () => listener();
  window.addEventListener(name, handler);
  return () => window.removeEventListener(name, handler);
}

// The stored list may have changed: every view that shows it reloads it.
export function on_ip_storage_changed(listener: () => void): () => void {
  return subscribe(EVENT_IP_STORAGE_CHANGED, listener);
}

// The user changed the list here (the automatic account sync follows these).
export function on_ip_storage_edited(listener: () => void): () => void {
  return subscribe(EVENT_IP_STORAGE_EDITED, listener);
}

// The tail of the queue; it never fails, so one failed task does not hold up the next.
let queue: Promise<void> = Promise.resolve();

// Runs `task` after every task queued before it, alone. A task must not queue another task and
// wait for it (that would wait forever); inside a task use `save_ip_storage_locked`.
export function with_ip_storage_lock<T>(task: () => Promise<T>): Promise<T> {
  const run = queue.then(task);
  queue = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

// Saves `list` in place of `previous` (the stored list when none is given): stamps `updatedAt`
// on new and relabelled entries, writes tombstones for the addresses that went and drops those
// of the addresses that came back, then fires "ip-storage-changed" and "ip-storage-edited".
// Gives the saved list; fails with the first failing command's text, and then fires nothing.
export function save_ip_storage(list: readonly IpStorageEntry[], previous?: readonly IpStorageEntry[]) {
  return with_ip_storage_lock(() => save_ip_storage_locked(list, previous));
}

// `save_ip_storage` for a task that already holds the queue.
export async function save_ip_storage_locked(
  list: readonly IpStorageEntry[],
  previous?: readonly IpStorageEntry[],
): Promise<IpStorageEntry[]> {
  const before = previous ?? (await load_ip_storage());
  const notes_before = new Map<string, string>();
  for (const entry of before) notes_before.set(entry.address, entry.note);

  const now = Date.now();
  const saved = list.map((entry) =>
    notes_before.has(entry.address) && notes_before.get(entry.address) === entry.note
      ? entry
      : { ...entry, updatedAt: now },
  );

  const tombstones = await load_ip_tombstones();
  const addresses = new Set(saved.map((entry) => entry.address));
  let tombstones_changed = false;
  for (const address of notes_before.keys()) {
    if (addresses.has(address)) continue;
    put_tombstone(tombstones, address, now);
    tombstones_changed = true;
  }
  for (const address of addresses) {
    if (!Object.hasOwn(tombstones, address)) continue;
    delete tombstones[address];
    tombstones_changed = true;
  }

  await page_commands.saveStore(STORE_IP_STORAGE, saved);
  if (tombstones_changed) await save_ip_tombstones(tombstones);
  notify_ip_storage_changed();
  fire_page_event(EVENT_IP_STORAGE_EDITED);
  return saved;
}

// Reads the stored list and saves what `change` makes of it, as one task of the queue, so no
// other save falls between the read and the write. When `change` fails nothing is saved.
export function edit_ip_storage<T>(
  change: (current: IpStorageEntry[]) => { list: IpStorageEntry[]; result: T },
): Promise<T> {
  return with_ip_storage_lock(async () => {
    const current = await load_ip_storage();
    const { list, result } = change(current);
    await save_ip_storage_locked(list, current);
    return result;
  });
}

function put_tombstone(tombstones: IpTombstones, address: string, time: JsonValue): void {
  Object.defineProperty(tombstones, address, { value: time, enumerable: true, writable: true, configurable: true });
}

function entry_time(entry: IpStorageEntry): number {
  const time = entry.updatedAt ?? entry.createdAt;
  return typeof time === "number" && Number.isFinite(time) ? time : 0;
}

// The list with at most three addresses carrying `label`: when more entries have exactly that
// note, those entries are ordered newest first (the edited address newest of all, equal times
// in list order) and every address after the first three goes, with all its entries.
export function keep_newest_three(
  list: readonly IpStorageEntry[],
  label: string,
  edited_address: string,
): IpStorageEntry[] {
  const labelled = list.filter((entry) => entry.note === label);
  if (labelled.length <= 3) return [...list];
  const ordered = labelled
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => {
      const a_edited = a.entry.address === edited_address;
      const b_edited = b.entry.address === edited_address;
      if (a_edited !== b_edited) return a_edited ? -1 : 1;
      return entry_time(b.entry) - entry_time(a.entry) || a.index - b.index;
    });
  const kept = new Set<string>();
  const removed = new Set<string>();
  for (const { entry } of ordered) {
    if (kept.has(entry.address)) continue;
    if (kept.size < 3) kept.add(entry.address);
    else removed.add(entry.address);
  }
  return list.filter((entry) => !removed.has(entry.address));
}

// Sets, changes or removes the label of one address (the Capture view's label actions) and
// saves. A label is carried by at most three addresses; the one just labelled always stays.
export function set_address_label(address: string, text: string): Promise<IpStorageEntry[]> {
  const label = cut_text(text.trim(), IP_NOTE_LIMIT);
  return with_ip_storage_lock(async () => {
    const current = await load_ip_storage();
    const index = current.findIndex((entry) => entry.address === address);
    let list: IpStorageEntry[];
    if (label === "") {
      list = current.filter((_entry, at) => at !== index);
    } else {
      list =
        index < 0
          ? [...current, { id: new_entry_id(), address, note: label, createdAt: Date.now() }]
          : current.map((entry, at) => (at === index ? { ...entry, note: label } : entry));
      list = keep_newest_three(list, label, address);
    }
    return save_ip_storage_locked(list, current);
  });
}
