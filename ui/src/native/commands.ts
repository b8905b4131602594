// One wrapper per native command: the page's only road to the native side besides
// invoke_command itself.
import { invoke_command, type JsonValue } from "./invoke";
import type {
  AdapterEntry,
  AdapterRow,
  Country,
  DeviceRow,
  HotspotJob,
  HotspotStatus,
  ImportReply,
  IpDetails,
  PacketSummary,
  PollReply,
  ScanPollReply,
  Settings,
  SharingStatus,
  TunnelSyncEntry,
  UpdateCheckReply,
  VpnJobReply,
  VpnStatusReply,
} from "./replies";
import { store_commands } from "./storeCommands";

export type { OpenPort, PacketSummary, ScanHost, Settings, UpdateCheckReply } from "./replies";

const call = invoke_command;

export const page_commands = {
  listAdapters: () => call<AdapterEntry[]>("list_adapters"),
  startCapture: (adapter: string, filter: string) => call<null>("start_capture", { adapter, filter }),
  pollCapture: () => call<PollReply>("poll_capture"),
  stopCapture: () => call<PacketSummary[]>("stop_capture"),
  getSettings: () => call<Settings>("get_settings"),
  setSettings: (settings: Settings) => call<null>("set_settings", { settings }),
  getFilters: () => call<JsonValue>("get_filters"),
  saveFilters: (filters: unknown[]) => call<null>("save_filters", { filters }),
  replayPacket: (id: number) => call<string>("replay_packet", { id }),
  exportPcap: (ids: number[]) => call<string>("export_pcap", { ids }),
  // The file's bytes: base64 text, or the file itself (see commandBody.ts).
  importPcap: (data: string | Blob) => call<ImportReply>("import_pcap", { data }),
  ...store_commands,
  scanStart: (target: string) => call<string>("scan_start", { target }),
  scanPoll: () => call<ScanPollReply>("scan_poll"),
  scanCancel: () => call<null>("scan_cancel"),
  vpnStatus: () => call<VpnStatusReply>("vpn_status"),
  vpnImport: (name: string, text: string) => call<null>("vpn_import", { name, text }),
  vpnSet: (name: string, on: boolean) => call<null>("vpn_set", { name, on }),
  vpnJob: () => call<VpnJobReply>("vpn_job"),
  vpnDelete: (name: string) => call<null>("vpn_delete", { name }),
  vpnSyncList: () => call<TunnelSyncEntry[]>("vpn_sync_list"),
  vpnSyncRead: (name: string) => call<string>("vpn_sync_read", { name }),
  vpnSyncWrite: (name: string, text: string) => call<null>("vpn_sync_write", { name, text }),
  vpnRead: (name: string) => call<string>("vpn_read", { name }),
  vpnUpdate: (name: string, text: string) => call<null>("vpn_update", { name, text }),
  vpnLog: (name: string) => call<string>("vpn_log", { name }),
  vpnSetOption: (name: string, killswitch: boolean) => call<null>("vpn_set_option", { name, killswitch }),
  hotspotStatus: () => call<HotspotStatus>("hotspot_status"),
  hotspotSave: (ssid: string, password: string | null) => call<null>("hotspot_save", { ssid, password }),
  hotspotPrefs: (public_adapter: string, auto_share: boolean) =>
    call<null>("hotspot_prefs", { publicAdapter: public_adapter, autoShare: auto_share }),
  hotspotStart: () => call<null>("hotspot_start"),
  hotspotStop: () => call<null>("hotspot_stop"),
  hotspotJob: () => call<HotspotJob>("hotspot_job"),
  hotspotDevices: (interface_ip: string | null) => call<DeviceRow[]>("hotspot_devices", { interfaceIp: interface_ip }),
  sharingStatus: () => call<SharingStatus>("sharing_status"),
  sharingAdapters: () => call<AdapterRow[]>("sharing_adapters"),
  sharingApply: (public_adapter: string, private_adapter: string) =>
    call<null>("sharing_apply", { public: public_adapter, private: private_adapter }),
  sharingReset: () => call<null>("sharing_reset"),
  geoLookup: (ips: string[]) => call<Record<string, Country>>("geo_lookup", { ips }),
  ipDetails: (ips: string[]) => call<IpDetails[]>("ip_details", { ips }),
  checkUpdate: () => call<UpdateCheckReply>("check_update"),
  installUpdate: () => call<string>("install_update"),
  dataFolder: () => call<string>("data_folder"),
};
