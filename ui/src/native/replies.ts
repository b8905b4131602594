// The native commands' replies as the page reads them: one type per reply, used by the command
// table (commands.ts), so views get typed values and never cast or parse a reply again.

export interface Settings {
  updateCheck: boolean;
  lastAdapter: string | null;
}

export interface UpdateCheckReply {
  status: string;
  current: string;
  latest: string | null;
  url: string | null;
  notes: string | null;
  canInstall: boolean;
  message: string;
}

// One captured packet as the capture commands hand it over; `time` in seconds since 1970.
export interface PacketSummary {
  id: number;
  time: number;
  src: string;
  dst: string;
  srcPort: number | null;
  dstPort: number | null;
  protocol: string;
  length: number;
  head: string;
}

export interface OpenPort {
  port: number;
  service: string;
}

export interface ScanHost {
  ip: string;
  mac: string | null;
  ports: OpenPort[];
}

export interface AdapterEntry {
  name: string;
  description: string;
  connected: boolean;
  /** The adapter's own IPv4 and IPv6 addresses. */
  addresses?: string[];
}

export interface PollReply {
  rows: PacketSummary[];
  running: boolean;
  error: string | null;
}

export interface ImportReply {
  rows: PacketSummary[];
  totalRecords: number;
  readRecords: number;
}

export interface Country {
  code: string;
  name: string;
}

export interface IpDetails {
  address: string;
  city: string;
  region: string;
  isp: string;
  vpn: boolean;
  mobile?: boolean;
}

export interface ScanPollReply {
  running: boolean;
  scanned: number;
  total: number;
  hosts: ScanHost[];
}

export interface PeerSummary {
  publicKey: string;
  hasPresharedKey: boolean;
  allowedIps: string[];
  endpoint: string | null;
  keepalive: number | null;
}

export interface TunnelSummary {
  name: string;
  active: boolean;
  publicKey: string | null;
  addresses: string[];
  dns: string[];
  /** Why a running tunnel's DNS servers are not in use; null when they are (or it is off). */
  dnsNote: string | null;
  mtu: number | null;
  listenPort: number | null;
  fullTunnel: boolean;
  killswitch: boolean;
  peers: PeerSummary[];
}

export interface VpnStatusReply {
  installed: boolean;
  tunnels: TunnelSummary[];
}

export interface VpnJobReply {
  running: boolean;
  error: string | null;
}

// One tunnel file as the account sync compares it: `hash` a prefix of its SHA-256, `modified` the
// time of its last change.
export interface TunnelSyncEntry {
  name: string;
  hash: string;
  modified: number;
}

export interface HotspotStatus {
  state: string;
  clients: number;
  wifiAvailable: boolean;
  ssid: string;
  hasPassword: boolean;
  message: string | null;
  autoShare: boolean;
  publicAdapter: string;
}

export interface SharingStatus {
  on: boolean;
  public: string | null;
  private: string | null;
  byApp: boolean;
}

export interface AdapterRow {
  name: string;
  description: string;
  connected: boolean;
  isVirtual: boolean;
  ipv4: string | null;
}

export interface DeviceRow {
  name: string;
  ip: string;
  mac: string;
}

export interface HotspotJob {
  running: boolean;
  kind: string;
  error: string | null;
  note: string | null;
  warning: string | null;
}
