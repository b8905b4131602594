// Tombstones of deleted tunnels: the store "vpn-deleted" maps the name of each deleted tunnel
// to the time of its deletion (milliseconds since 1970), so that a later sync does not bring
// the tunnel back. Tunnel names are the user's own, and "__proto__" or "constructor" are names
// like any other, so the map never goes through an object's prototype: it is built on an
// object that has none, and every tombstone is an own property of it.
import { invoke_command, type JsonValue } from "../native/invoke";
import { STORE_VPN_DELETED } from "../native/names";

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

// Reads the store, adds the tombstone and saves the store whole.
export async function record_tunnel_tombstone(name: string, time: number = Date.now()): Promise<void> {
  const stored = await invoke_command<JsonValue>("get_store", { name: STORE_VPN_DELETED });
  await invoke_command<null>("save_store", { name: STORE_VPN_DELETED, value: with_tombstone(stored, name, time) });
}
