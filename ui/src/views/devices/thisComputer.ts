// This computer's own addresses, from the adapters the capture lists: a device of the list at one
// of them is this computer, not a device of the network.
import { useEffect, useState } from "react";
import type { SeenDevice } from "../../model/seenDevices";
import { answer_while_live } from "../../model/whileLive";
import { page_commands } from "../../native/commands";
import type { AdapterEntry } from "../../native/replies";

export type OwnAddresses = ReadonlySet<string>;

// Address texts compared without regard to letter case (IPv6 hex digits).
const key = (address: string) => address.toLowerCase();

export function own_addresses(adapters: readonly AdapterEntry[]): OwnAddresses {
  return new Set(adapters.flatMap((adapter) => adapter.addresses ?? []).map(key));
}

export function is_this_computer(own: OwnAddresses, address: string): boolean {
  return own.has(key(address));
}

// Asks for the adapters when the view opens and again whenever the list gains or loses devices
// (a scan's end, a new address in the traffic), so that an address given to this computer since
// is known. A failure leaves the addresses known before: nothing is marked rather than an alert.
export function useOwnAddresses(devices: readonly SeenDevice[]): OwnAddresses {
  const [own, set_own] = useState<OwnAddresses>(() => new Set());
  const count = devices.length;
  useEffect(
    () =>
      answer_while_live(page_commands.listAdapters(), (adapters) => {
        const next = own_addresses(adapters);
        set_own((current) =>
          current.size === next.size && [...next].every((address) => current.has(address)) ? current : next,
        );
      }),
    [count],
  );
  return own;
}
