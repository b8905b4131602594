// Tunnels as the status reply lists them, for the VPN view's tests.
import type { PeerSummary, TunnelSummary } from "../../native/replies";

export const PEER: PeerSummary = {
  publicKey: "peerKeyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
  hasPresharedKey: false,
  allowedIps: ["10.0.0.0/24"],
  endpoint: "198.51.100.1:51820",
  keepalive: null,
};

export function tunnel(name: string, change: Partial<TunnelSummary> = {}): TunnelSummary {
  return {
    name,
    active: false,
    publicKey: "ownKeyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
    addresses: ["10.0.0.2/32"],
    dns: [],
    dnsNote: null,
    mtu: null,
    listenPort: null,
    fullTunnel: false,
    killswitch: false,
    peers: [PEER],
    ...change,
  };
}
