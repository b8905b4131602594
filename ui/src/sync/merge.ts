// The three-way merge of a local list with the account's rows, shared by IP Storage (keyed by
// address, the label being the note) and the tunnels (keyed by name, the label being the
// file's hash). Deletions are the local tombstones and the account's rows marked deleted; a
// deletion at the same millisecond as the entry's time wins.

export interface LocalEntry {
  id: string;
  address: string;
  note: string;
  createdAt: number;
  updatedAt?: number;
  [member: string]: unknown;
}

export interface RemoteEntry {
  address: string;
  label: string;
  updatedAt: number;
  deleted: boolean;
}

export interface MergeOutcome {
  entries: LocalEntry[];
  push: { address: string; label: string }[];
  remove: string[];
  changedLocal: boolean;
}

export type Tombstones = ReadonlyMap<string, number>;

// A tombstone store's value as a map: only numeric times count.
export function tombstone_map(stored: unknown): Map<string, number> {
  const map = new Map<string, number>();
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return map;
  for (const [key, time] of Object.entries(stored as Record<string, unknown>)) {
    if (typeof time === "number" && Number.isFinite(time)) map.set(key, time);
  }
  return map;
}

export function entry_time(entry: LocalEntry): number {
  if (typeof entry.updatedAt === "number") return entry.updatedAt;
  return typeof entry.createdAt === "number" ? entry.createdAt : 0;
}

export function note_text(entry: LocalEntry): string {
  return typeof entry.note === "string" ? entry.note : "";
}

// Keys in first-seen order; a key given twice keeps the later element at the first place.
function keyed<T extends { address: string }>(list: readonly T[]): Map<string, T> {
  const map = new Map<string, T>();
  for (const element of list) map.set(element.address, element);
  return map;
}

export function merge_synced_entries(
  local: readonly LocalEntry[],
  tombstones: Tombstones,
  remote: readonly RemoteEntry[],
  new_id: () => string,
): MergeOutcome {
  const locals = keyed(local);
  const remotes = keyed(remote);
  const keys = [...locals.keys(), ...[...remotes.keys()].filter((key) => !locals.has(key))];
  const outcome: MergeOutcome = { entries: [], push: [], remove: [], changedLocal: false };

  for (const key of keys) {
    const l = locals.get(key);
    const r = remotes.get(key);
    const t = tombstones.get(key);
    const times = [t, r?.deleted ? r.updatedAt : undefined].filter((time): time is number => time !== undefined);
    const deletion = times.length > 0 ? Math.max(...times) : undefined;
    const local_alive = l !== undefined && !(deletion !== undefined && deletion >= entry_time(l));
    const remote_alive = r !== undefined && !r.deleted && !(t !== undefined && t >= r.updatedAt);

    if (local_alive && remote_alive) {
      if (note_text(l) === r.label) {
        outcome.entries.push(l);
      } else if (r.updatedAt > entry_time(l)) {
        outcome.entries.push({ ...l, note: r.label, updatedAt: r.updatedAt });
        outcome.changedLocal = true;
      } else {
        outcome.entries.push(l);
        outcome.push.push({ address: key, label: note_text(l) });
      }
    } else if (local_alive) {
      outcome.entries.push(l);
      outcome.push.push({ address: key, label: note_text(l) });
    } else if (remote_alive) {
      outcome.entries.push({
        address: key,
        createdAt: r.updatedAt,
        id: new_id(),
        note: r.label,
        updatedAt: r.updatedAt,
      });
      outcome.changedLocal = true;
    } else {
      if (r !== undefined && !r.deleted) outcome.remove.push(key);
      if (l !== undefined) outcome.changedLocal = true;
    }
  }
  return outcome;
}
