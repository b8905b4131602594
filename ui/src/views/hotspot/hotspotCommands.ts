// The replies of the hotspot and sharing commands, and typed calls of them.
import { page_commands } from "../../native/commands";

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

export const hotspot_commands = {
  status: () => page_commands.hotspotStatus() as Promise<HotspotStatus>,
  sharing: () => page_commands.sharingStatus() as Promise<SharingStatus>,
  adapters: () => page_commands.sharingAdapters() as Promise<AdapterRow[]>,
  devices: (interfaceIp: string | null) => page_commands.hotspotDevices(interfaceIp) as Promise<DeviceRow[]>,
  job: () => page_commands.hotspotJob() as Promise<HotspotJob>,
  save: page_commands.hotspotSave,
  prefs: page_commands.hotspotPrefs,
  start: page_commands.hotspotStart,
  stop: page_commands.hotspotStop,
  apply: page_commands.sharingApply,
  reset: page_commands.sharingReset,
};

export const JOB_POLL_MS = 500;

// Polls hotspot_job every 500 ms, the first poll 500 ms after the command answered, until the
// job no longer runs; fails with the job's error when it has a non-empty one.
export async function wait_for_hotspot_job(sleep: (ms: number) => Promise<void> = default_sleep): Promise<HotspotJob> {
  for (;;) {
    await sleep(JOB_POLL_MS);
    const job = await hotspot_commands.job();
    if (!job.running) {
      if (typeof job.error === "string" && job.error !== "") throw job.error;
      return job;
    }
  }
}

function default_sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
