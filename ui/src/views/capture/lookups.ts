// Country and detail look-ups of the remote addresses the Capture view sees: countries in groups
// of 500 as rows arrive, details one call at a time for the addresses the IP lists show.
import { is_local_address } from "../../model/address";
import { remote_address } from "../../model/addressStats";
import type { PacketSummary } from "../../native/commands";
import type { Country, IpDetails } from "../../native/replies";

export type { Country, IpDetails };

export const GEO_BATCH = 500;
export const GEO_ASKED_LIMIT = 20_000;
export const DETAILS_BATCH = 100;
export const DETAILS_SPACING_MS = 400;
export const DETAILS_MIN_WAIT_MS = 80;
export const DETAILS_RETRY_MS = 30_000;

export interface Timers {
  set_timeout(callback: () => void, ms: number): unknown;
  clear_timeout(handle: unknown): void;
  now(): number;
}

export const browser_timers: Timers = {
  set_timeout: (callback, ms) => setTimeout(callback, ms),
  clear_timeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

// `changed` hears the addresses whose countries came or went.
export class CountryLookups {
  readonly countries = new Map<string, Country>();
  version = 0;
  private live = true;
  // The asked set: `asked_set`, or, after a `reset`, the groups `ask_distinct` was given, kept as
  // they came until something reads the set. A capture file of mostly new addresses asks for
  // nearly every row's address at once, and after a file nothing reads the set before the next
  // file or capture empties it again, so putting a million addresses in a set would be work for
  // nothing.
  private asked_set = new Set<string>();
  private asked_groups: readonly (readonly string[])[] = [];

  constructor(
    private readonly geo_lookup: (ips: string[]) => Promise<Record<string, Country>>,
    private readonly changed: (addresses: Iterable<string>) => void,
  ) {}

  // The addresses sent to `geo_lookup` and not forgotten since.
  get asked(): Set<string> {
    if (this.asked_groups.length > 0) {
      for (const group of this.asked_groups) for (const address of group) this.asked_set.add(address);
      this.asked_groups = [];
    }
    return this.asked_set;
  }

  request(rows: readonly PacketSummary[]): void {
    this.ask(rows.map(remote_address));
  }

  // `request` for the rows' remote addresses, given (repeats allowed).
  ask(addresses: readonly string[]): void {
    const asked = this.asked;
    // The new addresses go into `asked` as they are found (one set look-up per address, not two);
    // when the set was already full, it then starts over with them.
    const full = asked.size > GEO_ASKED_LIMIT;
    const fresh: string[] = [];
    for (const address of addresses) {
      if (asked.has(address) || is_local_address(address)) continue;
      asked.add(address);
      fresh.push(address);
    }
    if (fresh.length === 0) return;
    if (full) {
      const forgotten = [...this.countries.keys()];
      asked.clear();
      for (const address of fresh) asked.add(address);
      this.countries.clear();
      this.version += 1;
      this.changed(forgotten);
    }
    this.send(fresh);
  }

  // `ask` for addresses given each once and none of them local (a table's new remote addresses),
  // in groups of at most GEO_BATCH.
  ask_distinct(groups: readonly string[][]): void {
    if (this.asked_set.size > 0 || this.asked_groups.length > 0) {
      this.ask(groups.flat());
      return;
    }
    this.asked_groups = groups;
    for (const group of groups) this.send_group(group);
  }

  private send(fresh: readonly string[]): void {
    for (let start = 0; start < fresh.length; start += GEO_BATCH)
      this.send_group(fresh.slice(start, start + GEO_BATCH));
  }

  private send_group(group: string[]): void {
    this.geo_lookup(group).then(
      (reply) => {
        if (!this.live) return;
        const found = Object.keys(reply);
        for (const address of found) this.countries.set(address, reply[address]!);
        this.version += 1;
        this.changed(found);
      },
      () => {
        if (!this.live) return;
        const asked = this.asked;
        for (const address of group) asked.delete(address);
      },
    );
  }

  // Forgets every country (a capture file was opened or a file's capture ended).
  reset(): void {
    const forgotten = [...this.countries.keys()];
    this.asked_set.clear();
    this.asked_groups = [];
    this.countries.clear();
    this.version += 1;
    this.changed(forgotten);
  }

  dispose(): void {
    this.live = false;
  }
}

// One `ip_details` call at a time for the candidates, at least 80 ms and as a rule 400 ms after
// the previous call started. The candidates are the addresses `offer`ed that have no details and
// were not asked for, as long as `rank` still ranks them (it gives null for an address no list
// shows any more). `evaluate` is called after every change of the view, so it costs the same for
// ten addresses as for a million: the addresses waiting are kept as they are offered, and only a
// call that fires reads them, taking the highest ranked.
export class DetailLookups {
  readonly details = new Map<string, IpDetails>();
  readonly asked = new Set<string>();
  version = 0;
  private in_flight = false;
  private scheduled: unknown = null;
  private last_start: number | null = null;
  private retries = new Set<unknown>();
  private live = true;
  private waiting = new Set<string>();
  private rank: (address: string) => number | null = () => null;

  constructor(
    private readonly ip_details: (ips: string[]) => Promise<IpDetails[]>,
    private readonly changed: (addresses: Iterable<string>) => void,
    private readonly timers: Timers = browser_timers,
  ) {}

  // Addresses a list now shows (repeats allowed): they wait for a call unless known or asked.
  offer(addresses: Iterable<string>): void {
    for (const address of addresses) {
      if (!this.details.has(address) && !this.asked.has(address)) this.waiting.add(address);
    }
  }

  // The DETAILS_BATCH highest ranked of the waiting addresses, ties in the order offered; the ones
  // `rank` no longer ranks stop waiting.
  private candidates(): string[] {
    const best: { address: string; rank: number }[] = [];
    for (const address of this.waiting) {
      const rank = this.rank(address);
      if (rank === null) {
        this.waiting.delete(address);
        continue;
      }
      if (best.length === DETAILS_BATCH && rank <= best[best.length - 1]!.rank) continue;
      let at = best.length;
      while (at > 0 && best[at - 1]!.rank < rank) at -= 1;
      best.splice(at, 0, { address, rank });
      if (best.length > DETAILS_BATCH) best.pop();
    }
    return best.map((entry) => entry.address);
  }

  // `rank` orders the candidates, the busiest first: larger is sooner.
  evaluate(rank: (address: string) => number | null): void {
    this.rank = rank;
    if (!this.live || this.in_flight || this.scheduled !== null) return;
    if (this.waiting.size === 0) return;
    const since = this.last_start === null ? Infinity : this.timers.now() - this.last_start;
    const wait = Math.max(DETAILS_MIN_WAIT_MS, DETAILS_SPACING_MS - since);
    this.scheduled = this.timers.set_timeout(() => this.fire(), wait);
  }

  private fire(): void {
    this.scheduled = null;
    if (!this.live) return;
    const group = this.candidates();
    if (group.length === 0) return;
    this.last_start = this.timers.now();
    this.in_flight = true;
    for (const address of group) {
      this.asked.add(address);
      this.waiting.delete(address);
    }
    this.ip_details(group)
      .then(
        (reply) => {
          if (!this.live) return;
          const found: string[] = [];
          for (const entry of reply) {
            this.details.set(entry.address, entry);
            found.push(entry.address);
          }
          this.version += 1;
          this.changed(found);
        },
        () => {
          if (!this.live) return;
          const retry = this.timers.set_timeout(() => {
            this.retries.delete(retry);
            for (const address of group) this.asked.delete(address);
            this.offer(group);
            this.changed([]);
          }, DETAILS_RETRY_MS);
          this.retries.add(retry);
        },
      )
      .finally(() => {
        this.in_flight = false;
        if (this.live) this.changed([]);
      });
  }

  dispose(): void {
    this.live = false;
    if (this.scheduled !== null) this.timers.clear_timeout(this.scheduled);
    for (const retry of this.retries) this.timers.clear_timeout(retry);
    this.scheduled = null;
  }
}
