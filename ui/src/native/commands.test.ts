import { beforeEach, describe, expect, test } from "vitest";
import { page_commands } from "./commands";
import { invoke_command, set_command_transport, type CommandArgs } from "./invoke";

// How a failed call rejects: a CommandError carrying the native side's text.
const command_error = (text: string) => expect.objectContaining({ name: "CommandError", message: text });

interface Call {
  name: string;
  args: CommandArgs;
}

let calls: Call[];
let answer: (name: string, args: CommandArgs) => unknown;

beforeEach(() => {
  calls = [];
  answer = () => null;
  set_command_transport(async (name, args) => {
    calls.push({ name, args });
    return answer(name, args);
  });
});

describe("page_commands", () => {
  // [wrapper, positional arguments, command name, argument object]
  const table: [keyof typeof page_commands, unknown[], string, CommandArgs][] = [
    ["listAdapters", [], "list_adapters", {}],
    ["startCapture", ["eth0", ""], "start_capture", { adapter: "eth0", filter: "" }],
    ["pollCapture", [], "poll_capture", {}],
    ["stopCapture", [], "stop_capture", {}],
    ["getSettings", [], "get_settings", {}],
    [
      "setSettings",
      [{ updateCheck: false, lastAdapter: null }],
      "set_settings",
      { settings: { updateCheck: false, lastAdapter: null } },
    ],
    ["getFilters", [], "get_filters", {}],
    ["saveFilters", [[]], "save_filters", { filters: [] }],
    ["replayPacket", [7], "replay_packet", { id: 7 }],
    ["exportPcap", [[1, 2]], "export_pcap", { ids: [1, 2] }],
    ["importPcap", ["AAAA"], "import_pcap", { data: "AAAA" }],
    ["getStore", ["labels"], "get_store", { name: "labels" }],
    ["saveStore", ["labels", { a: 1 }], "save_store", { name: "labels", value: { a: 1 } }],
    ["scanStart", [""], "scan_start", { target: "" }],
    ["scanPoll", [], "scan_poll", {}],
    ["scanCancel", [], "scan_cancel", {}],
    ["vpnStatus", [], "vpn_status", {}],
    ["vpnImport", ["home", "[Interface]"], "vpn_import", { name: "home", text: "[Interface]" }],
    ["vpnSet", ["home", true], "vpn_set", { name: "home", on: true }],
    ["vpnJob", [], "vpn_job", {}],
    ["vpnDelete", ["home"], "vpn_delete", { name: "home" }],
    ["vpnSyncList", [], "vpn_sync_list", {}],
    ["vpnSyncRead", ["home"], "vpn_sync_read", { name: "home" }],
    ["vpnSyncWrite", ["home", "t"], "vpn_sync_write", { name: "home", text: "t" }],
    ["vpnRead", ["home"], "vpn_read", { name: "home" }],
    ["vpnUpdate", ["home", "t"], "vpn_update", { name: "home", text: "t" }],
    ["vpnLog", ["home"], "vpn_log", { name: "home" }],
    ["vpnSetOption", ["home", false], "vpn_set_option", { name: "home", killswitch: false }],
    ["hotspotStatus", [], "hotspot_status", {}],
    ["hotspotSave", ["net", null], "hotspot_save", { ssid: "net", password: null }],
    ["hotspotPrefs", ["eth0", true], "hotspot_prefs", { publicAdapter: "eth0", autoShare: true }],
    ["hotspotStart", [], "hotspot_start", {}],
    ["hotspotStop", [], "hotspot_stop", {}],
    ["hotspotJob", [], "hotspot_job", {}],
    ["hotspotDevices", [null], "hotspot_devices", { interfaceIp: null }],
    ["sharingStatus", [], "sharing_status", {}],
    ["sharingAdapters", [], "sharing_adapters", {}],
    ["sharingApply", ["eth0", "wlan0"], "sharing_apply", { public: "eth0", private: "wlan0" }],
    ["sharingReset", [], "sharing_reset", {}],
    ["geoLookup", [["1.1.1.1"]], "geo_lookup", { ips: ["1.1.1.1"] }],
    ["ipDetails", [["1.1.1.1"]], "ip_details", { ips: ["1.1.1.1"] }],
    ["checkUpdate", [], "check_update", {}],
    ["installUpdate", [], "install_update", {}],
    ["dataFolder", [], "data_folder", {}],
  ];

  test("has one wrapper per command", () => {
    expect(Object.keys(page_commands)).toHaveLength(44);
    expect(table).toHaveLength(44);
  });

  test.each(table)("%s calls %s with its argument object", async (wrapper, positional, name, args) => {
    answer = () => "reply";
    const fn = page_commands[wrapper] as (...a: unknown[]) => Promise<unknown>;
    await expect(fn(...positional)).resolves.toBe("reply");
    expect(calls).toEqual([{ name, args }]);
  });

  test("a failing command rejects with its error text unchanged", async () => {
    set_command_transport(async () => {
      throw "Command getStore not found";
    });
    await expect(invoke_command("getStore", { name: "labels" })).rejects.toEqual(
      command_error("Command getStore not found"),
    );
  });
});
