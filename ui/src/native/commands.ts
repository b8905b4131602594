// One wrapper per native command: the page's only road to the native side besides
// invoke_command itself.
import { invoke_command, type JsonValue } from "./invoke";
import { record_tunnel_tombstone } from "../model/tunnelTombstones";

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

const call = invoke_command;

async function vpnDelete(name: string): Promise<void> {
  await call("vpn_delete", { name });
  try {
    await record_tunnel_tombstone(name);
  } catch {
    // The tunnel is deleted either way; without a tombstone a later sync may bring it back.
  }
}

export const page_commands = {
  listAdapters: () => call("list_adapters"),
  startCapture: (adapter: string, filter: string) => call<null>("start_capture", { adapter, filter }),
  pollCapture: () => call("poll_capture"),
  stopCapture: () => call("stop_capture"),
  getSettings: () => call<Settings>("get_settings"),
  setSettings: (settings: Settings) => call<null>("set_settings", { settings }),
  getFilters: () => call<JsonValue>("get_filters"),
  saveFilters: (filters: unknown[]) => call<null>("save_filters", { filters }),
  replayPacket: (id: number) => call<string>("replay_packet", { id }),
  exportPcap: (ids: number[]) => call<string>("export_pcap", { ids }),
  importPcap: (data: string) => call("import_pcap", { data }),
  getStore: (name: string) => call<JsonValue>("get_store", { name }),
  saveStore: (name: string, value: unknown) => call<null>("save_store", { name, value }),
  scanStart: (target: string) => call<string>("scan_start", { target }),
  scanPoll: () => call("scan_poll"),
  scanCancel: () => call<null>("scan_cancel"),
  vpnStatus: () => call("vpn_status"),
  vpnImport: (name: string, text: string) => call<null>("vpn_import", { name, text }),
  vpnSet: (name: string, on: boolean) => call<null>("vpn_set", { name, on }),
  vpnJob: () => call("vpn_job"),
  vpnDelete,
  vpnSyncList: () => call("vpn_sync_list"),
  vpnSyncRead: (name: string) => call<string>("vpn_sync_read", { name }),
  vpnSyncWrite: (name: string, text: string) => call<null>("vpn_sync_write", { name, text }),
  vpnRead: (name: string) => call<string>("vpn_read", { name }),
  vpnUpdate: (name: string, text: string) => call<null>("vpn_update", { name, text }),
  vpnLog: (name: string) => call<string>("vpn_log", { name }),
  vpnSetOption: (name: string, killswitch: boolean) => call<null>("vpn_set_option", { name, killswitch }),
  hotspotStatus: () => call("hotspot_status"),
  hotspotSave: (ssid: string, password: string | null) => call<null>("hotspot_save", { ssid, password }),
  hotspotPrefs: (publicAdapter: string, autoShare: boolean) =>
    call<null>("hotspot_prefs", { publicAdapter, autoShare }),
  hotspotStart: () => call<null>("hotspot_start"),
  hotspotStop: () => call<null>("hotspot_stop"),
  hotspotJob: () => call("hotspot_job"),
  hotspotDevices: (interfaceIp: string | null) => call("hotspot_devices", { interfaceIp }),
  sharingStatus: () => call("sharing_status"),
  sharingAdapters: () => call("sharing_adapters"),
  sharingApply: (publicAdapter: string, privateAdapter: string) =>
    call<null>("sharing_apply", { public: publicAdapter, private: privateAdapter }),
  sharingReset: () => call<null>("sharing_reset"),
  geoLookup: (ips: string[]) => call("geo_lookup", { ips }),
  ipDetails: (ips: string[]) => call("ip_details", { ips }),
  checkUpdate: () => call<UpdateCheckReply>("check_update"),
  installUpdate: () => call<string>("install_update"),
  dataFolder: () => call<string>("data_folder"),
};
