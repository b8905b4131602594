// The replies of the tunnel commands, and typed calls of them.
import { page_commands } from "../../native/commands";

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

export const vpn_commands = {
  status: () => page_commands.vpnStatus() as Promise<VpnStatusReply>,
  log: page_commands.vpnLog,
  read: page_commands.vpnRead,
  update: page_commands.vpnUpdate,
  import: page_commands.vpnImport,
  // Deletes the tunnel and records its tombstone for the account sync.
  delete: page_commands.vpnDelete,
  set: page_commands.vpnSet,
  job: () => page_commands.vpnJob() as Promise<VpnJobReply>,
  set_option: page_commands.vpnSetOption,
};

export const JOB_POLL_MS = 400;

// Turns the tunnel on or off, then polls vpn_job every 400 ms, the first poll 400 ms after
// vpn_set answered, for as long as the job runs; fails with the job's error when it has a
// non-empty one. The native job has its own time limits, so the polls have none; they end
// early, quietly, once nobody waits for the outcome any more (the view was left).
export async function wait_for_tunnel_job(
  name: string,
  on: boolean,
  still_wanted: () => boolean = () => true,
  sleep: (ms: number) => Promise<void> = default_sleep,
): Promise<void> {
  await vpn_commands.set(name, on);
  for (;;) {
    await sleep(JOB_POLL_MS);
    if (!still_wanted()) return;
    const job = await vpn_commands.job();
    if (!job.running) {
      if (typeof job.error === "string" && job.error !== "") throw job.error;
      return;
    }
  }
}

function default_sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
