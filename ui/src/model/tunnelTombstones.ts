// Tombstones of deleted tunnels: the store "vpn-deleted" maps the name of each deleted tunnel
// to the time of its deletion (milliseconds since 1970), so that a later sync does not bring
// the tunnel back. Tunnel names are the user's own, and "__proto__" or "constructor" are names
// like any other, so the map never goes through an object's prototype: it is built on an
// object that has none, and every tombstone is an own property of it.
import type { JsonValue } from "../native/invoke";
import { STORE_VPN_DELETED } from "../native/names";
import { store_commands } from "../native/storeCommands";

export type Tombstones = { [name: string]: JsonValue };

function empty_tombstones(): Tombstones {
  return Object.create(null) as Tombstones;
}

function put(tombstones: Tombstones, name: string, value: JsonValue): void {
  Object.defineProperty(tombstones, name, { value, enumerable: true, writable: true, configurable: true });
}

// The stored map as it was read; anything but an object starts a fresh one.
export function read_tombstones(stored: JsonValue): Tombstones {
  const tombstones = empty_tombstones();
  if (stored !== null && typeof stored === "object" && !Array.isArray(stored)) {
    for (const [name, value] of Object.entries(stored)) put(tombstones, name, value);
  }
  return tombstones;
}

// The stored map with a tombstone for `name` at `time`, replacing an older one for the name.
export function with_tombstone(stored: JsonValue, name: string, time: number): Tombstones {
  const tombstones = read_tombstones(stored);
  put(tombstones, name, time);
  return tombstones;
}

// Every read-then-write of the store runs in this queue, so a tombstone recorded while the
// account sync wipes the ones it consumed is never lost.
let queue: Promise<unknown> = Promise.resolve();

function in_queue<T>(task: () => Promise<T>): Promise<T> {
  const run = queue.then(task, task);
  queue = run.catch(() => undefined);
  return run;
}

// Reads the store, adds the tombstone and saves the store whole.
export function record_tunnel_tombstone(name: string, time: number = Date.now()): Promise<void> {
  return in_queue(async () => {
    const stored = await store_commands.getStore(STORE_VPN_DELETED);
    await store_commands.saveStore(STORE_VPN_DELETED, with_tombstone(stored, name, time));
  });
}

// Removes the tombstones a sync consumed: those still stored with the same time. A tombstone
// recorded after the sync read the store stays for the next run.
export function wipe_consumed_tunnel_tombstones(consumed: ReadonlyMap<string, JsonValue>): Promise<void> {
  return in_queue(async () => {
    const tombstones = read_tombstones(await store_commands.getStore(STORE_VPN_DELETED));
    for (const [name, time] of consumed) {
      if (
        Object.prototype.hasOwnProperty.call(tombstones, name) &&
        JSON.stringify(tombstones[name]) === JSON.stringify(time)
      )
        delete tombstones[name];
    }
    await store_commands.saveStore(STORE_VPN_DELETED, tombstones);
  });
}
