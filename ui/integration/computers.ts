// Simulated computers for the sync tests: each one holds the native side's stores, filter file
// and tunnel folder in memory, and `on(computer, ...)` makes the page's modules talk to it.
import { createHash } from "node:crypto";
import { set_command_transport, type CommandArgs } from "../src/native/invoke";

// The page's modules fire window events; in Node a plain event target stands in for the window.
const events = new EventTarget();
const fired: string[] = [];
(globalThis as { window?: unknown }).window = {
  addEventListener: events.addEventListener.bind(events),
  removeEventListener: events.removeEventListener.bind(events),
  dispatchEvent(event: Event) {
    fired.push(event.type);
    return events.dispatchEvent(event);
  },
  location: { protocol: "node:", origin: "node:" },
};

export interface Tunnel {
  text: string;
  modified: number;
  on?: boolean;
}

export type Hook = (name: string, args: CommandArgs) => Promise<void> | void;

export interface Computer {
  name: string;
  stores: Record<string, unknown>;
  filters: unknown;
  tunnels: Map<string, Tunnel>;
  calls: string[];
  events: string[];
  // Runs before a command is answered (to interleave a user's action with a sync run).
  before?: Hook;
}

export function tunnel_hash(text: string): string {
  return createHash("sha256").update(text, "utf8").digest("hex").slice(0, 32);
}

function copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

// The stores hand object members back in ascending order of their keys, as the native side does.
function sorted(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sorted);
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(
      Object.keys(value as object)
        .sort()
        .map((key) => [key, sorted((value as Record<string, unknown>)[key])]),
    );
  }
  return value;
}

const TUNNEL_NAME = /^[A-Za-z0-9_=+.-]{1,32}$/;

function answer(computer: Computer, name: string, args: CommandArgs): unknown {
  switch (name) {
    case "get_store":
      return copy(computer.stores[args.name as string] ?? null);
    case "save_store":
      computer.stores[args.name as string] = sorted(copy(args.value));
      return null;
    case "get_filters":
      return copy(computer.filters ?? null);
    case "save_filters":
      computer.filters = sorted(copy(args.filters));
      return null;
    case "vpn_sync_list":
      return [...computer.tunnels.entries()]
        .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        .map(([tunnel, { text, modified }]) => ({ name: tunnel, hash: tunnel_hash(text), modified }));
    case "vpn_sync_read": {
      const tunnel = computer.tunnels.get(args.name as string);
      if (tunnel === undefined) throw "That tunnel does not exist.";
      return tunnel.text;
    }
    case "vpn_sync_write": {
      const tunnel = args.name as string;
      const text = args.text as string;
      if (!TUNNEL_NAME.test(tunnel)) throw "Tunnel names use letters, numbers and _ = + . - only, up to 32 characters.";
      if (computer.tunnels.get(tunnel)?.on) throw `${tunnel} is on. Turn it off, then sync again.`;
      if (new TextEncoder().encode(text).length > 16384) throw "That synced tunnel is too large.";
      if (!text.startsWith("[Interface]")) throw "Line 1: expected [Interface]";
      computer.tunnels.set(tunnel, { text, modified: Date.now() });
      return null;
    }
    default:
      throw `unexpected command ${name}`;
  }
}

export function new_computer(name: string): Computer {
  return { name, stores: {}, filters: null, tunnels: new Map(), calls: [], events: [] };
}

let current: Computer | null = null;

set_command_transport(async (name, args) => {
  const computer = current;
  if (computer === null) throw "no computer is on";
  computer.calls.push(name === "get_store" || name === "save_store" ? `${name} ${args.name as string}` : name);
  await computer.before?.(name, args);
  return answer(computer, name, args);
});

// Runs `work` on `computer`; page events fired meanwhile are recorded on it.
export async function on<T>(computer: Computer, work: () => Promise<T>): Promise<T> {
  current = computer;
  const start = fired.length;
  try {
    return await work();
  } finally {
    computer.events.push(...fired.slice(start));
  }
}

export function tunnel_text(address: string): string {
  return `[Interface]\nPrivateKey = ${"A".repeat(43)}=\nAddress = ${address}\n\n[Peer]\nPublicKey = ${"B".repeat(43)}=\nEndpoint = 192.0.2.1:51820\nAllowedIPs = 0.0.0.0/0\n`;
}
