// The texts of an IP list row's short cells, which the list's columns are also fitted to.
import type { AddressStats } from "../../model/addressStats";
import type { IpDetails } from "./lookups";

export function lowest_ports(entry: AddressStats, count: number): number[] {
  return [...entry.ports].sort((a, b) => a - b).slice(0, count);
}

export function vpn_text(details: IpDetails | undefined): string {
  if (!details) return "";
  return details.vpn ? "VPN" : "No";
}

export function shown_protocols(entry: AddressStats): string {
  return [...entry.protocols].join(" / ");
}

export function shown_ports(entry: AddressStats): string {
  return lowest_ports(entry, 2).join(", ");
}

export function shown_counts(entry: AddressStats): string {
  return `${entry.inbound.toLocaleString()} / ${entry.outbound.toLocaleString()}`;
}
