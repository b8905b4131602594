import { describe, expect, it } from "vitest";
import type { AdapterRow, HotspotJob, SharingStatus } from "../../native/replies";
import {
  action_outcome,
  adapter_options,
  can_share,
  can_start,
  client_label,
  devices_address,
  guess_hotspot_adapter,
  has_no_wifi,
  is_hotspot_on,
  preselected_private,
} from "./hotspotModel";
import { SHARING_OFF, STATUS } from "./testing";

const SHARING_ON: SharingStatus = { on: true, public: "Ethernet", private: "Wi-Fi", byApp: true };

function adapter(name: string, extra: Partial<AdapterRow> = {}): AdapterRow {
  return { name, description: "", connected: true, isVirtual: false, ipv4: null, ...extra };
}

const JOB: HotspotJob = { running: false, kind: "hotspot-start", error: null, note: null, warning: null };

describe("hotspot view rules", () => {
  it("reads the hotspot status", () => {
    expect(is_hotspot_on({ ...STATUS, state: "on" })).toBe(true);
    expect(is_hotspot_on({ ...STATUS, state: "intransition" })).toBe(false);
    expect(is_hotspot_on(null)).toBe(false);
    expect(has_no_wifi(null)).toBe(false);
    expect(has_no_wifi({ ...STATUS, wifiAvailable: false })).toBe(true);
  });

  it("starts only with Wi-Fi, a saved name and password, and nothing busy", () => {
    expect(can_start(STATUS, null)).toBe(true);
    expect(can_start(null, null)).toBe(false);
    expect(can_start({ ...STATUS, wifiAvailable: false }, null)).toBe(false);
    expect(can_start({ ...STATUS, hasPassword: false }, null)).toBe(false);
    expect(can_start({ ...STATUS, ssid: "" }, null)).toBe(false);
    expect(can_start(STATUS, "save")).toBe(false);
  });

  it("shares two different chosen adapters while sharing is off", () => {
    expect(can_share("Ethernet", "Wi-Fi", SHARING_OFF, null)).toBe(true);
    expect(can_share("Ethernet", "Wi-Fi", null, null)).toBe(true);
    expect(can_share("Ethernet", "Ethernet", SHARING_OFF, null)).toBe(false);
    expect(can_share("", "Wi-Fi", SHARING_OFF, null)).toBe(false);
    expect(can_share("Ethernet", "Wi-Fi", SHARING_ON, null)).toBe(false);
    expect(can_share("Ethernet", "Wi-Fi", SHARING_OFF, "reset")).toBe(false);
  });

  it("lists devices of the private adapter's address, none while sharing is on", () => {
    const adapters = [adapter("Ethernet", { ipv4: "10.0.0.2" }), adapter("Wi-Fi", { ipv4: "192.168.137.1" })];
    expect(devices_address(adapters, "Wi-Fi", SHARING_OFF)).toBe("192.168.137.1");
    expect(devices_address(adapters, "Wi-Fi", SHARING_ON)).toBeNull();
    expect(devices_address(adapters, "", SHARING_OFF)).toBeNull();
    expect(devices_address([adapter("Wi-Fi")], "Wi-Fi", null)).toBeNull();
  });

  it("guesses the adapter Windows made for the hotspot", () => {
    const adapters = [
      adapter("Ethernet", { ipv4: "192.168.137.1" }),
      adapter("Old", { connected: false, ipv4: "192.168.137.1" }),
      adapter("Direct", { description: "Microsoft WiFi Direct Virtual Adapter" }),
      adapter("Later", { ipv4: "192.168.137.1" }),
    ];
    expect(guess_hotspot_adapter(adapters, "Ethernet")).toBe("Direct");
    expect(guess_hotspot_adapter(adapters, "")).toBe("Ethernet");
    expect(guess_hotspot_adapter([adapter("X", { description: "WI-FI DIRECT VIRTUAL" })], "")).toBe("X");
    expect(guess_hotspot_adapter([adapter("X", { description: "Wi Fi Direct Virtual" })], "")).toBeNull();
  });

  it("describes the adapters for the selects", () => {
    const options = adapter_options(
      [
        adapter("Ethernet", { description: "Intel", ipv4: "10.0.0.2" }),
        adapter("vEthernet", { connected: false, isVirtual: true }),
        adapter("Wi-Fi", { ipv4: "192.168.1.5" }),
      ],
      "Wi-Fi",
    );
    expect(options).toEqual([
      { value: "Ethernet", label: "Ethernet", description: "Intel · 10.0.0.2", tags: [], disabled: false },
      { value: "vEthernet", label: "vEthernet", description: "", tags: ["Not connected", "Virtual"], disabled: false },
      { value: "Wi-Fi", label: "Wi-Fi", description: "192.168.1.5", tags: [], disabled: true },
    ]);
  });

  it("counts clients in words", () => {
    expect(client_label(null)).toBe("0 clients");
    expect(client_label({ ...STATUS, clients: 1 })).toBe("1 client");
    expect(client_label({ ...STATUS, clients: 2 })).toBe("2 clients");
  });

  it("preselects the guess only while the hotspot is on, sharing is off and nothing was picked", () => {
    expect(preselected_private(true, SHARING_OFF, "LAC* 2", false, "")).toBe("LAC* 2");
    expect(preselected_private(true, null, "LAC* 2", false, "Ethernet 2")).toBe("LAC* 2");
    expect(preselected_private(true, SHARING_OFF, "LAC* 2", false, "LAC* 2")).toBeNull();
    expect(preselected_private(true, SHARING_OFF, "LAC* 2", true, "")).toBeNull();
    expect(preselected_private(false, SHARING_OFF, "LAC* 2", false, "")).toBeNull();
    expect(preselected_private(true, SHARING_ON, "LAC* 2", false, "")).toBeNull();
    expect(preselected_private(true, SHARING_OFF, null, false, "")).toBeNull();
  });

  it("shows a warning alone, else the note or the default text", () => {
    expect(action_outcome({ ...JOB, warning: "careful", note: "n" }, "Hotspot started.")).toEqual({
      success: null,
      warning: "careful",
    });
    expect(action_outcome({ ...JOB, note: "Shared through X." }, "Hotspot started.")).toEqual({
      success: "Shared through X.",
      warning: null,
    });
    expect(action_outcome({ ...JOB, error: "" }, "Sharing is on.")).toEqual({
      success: "Sharing is on.",
      warning: null,
    });
    expect(action_outcome({ ...JOB, warning: "" }, "Sharing reset.")).toEqual({
      success: "Sharing reset.",
      warning: null,
    });
    expect(action_outcome(null, "Saved.")).toEqual({ success: "Saved.", warning: null });
    expect(action_outcome(null, null)).toEqual({ success: null, warning: null });
  });
});
