import { beforeEach, describe, expect, test } from "vitest";
import { page_commands } from "../src/native/commands";
import { CommandError, set_command_transport } from "../src/native/invoke";
import { app_per_test, type TestApp } from "./harness";

type Wrappers = typeof page_commands;

// Arguments for every wrapper of the page's command module: the type makes the table name each
// wrapper once, with its own argument types. Every name points at nothing that exists (no
// adapter, tunnel or address of this machine), so no call changes anything outside the test's
// own data folder.
const SAMPLES: { [K in keyof Wrappers]: Parameters<Wrappers[K]> } = {
  listAdapters: [],
  startCapture: ["larkspan-test-none", ""],
  pollCapture: [],
  stopCapture: [],
  getSettings: [],
  setSettings: [{ updateCheck: false, lastAdapter: null }],
  getFilters: [],
  saveFilters: [[]],
  replayPacket: [987654321],
  exportPcap: [[987654321]],
  importPcap: [""],
  getStore: ["labels"],
  saveStore: ["labels", {}],
  scanStart: [""],
  scanPoll: [],
  scanCancel: [],
  vpnStatus: [],
  vpnImport: ["", ""],
  vpnSet: ["larkspan-test-none", false],
  vpnJob: [],
  vpnDelete: ["larkspan-test-none"],
  vpnSyncList: [],
  vpnSyncRead: ["larkspan-test-none"],
  vpnSyncWrite: ["", ""],
  vpnRead: ["larkspan-test-none"],
  vpnUpdate: ["", ""],
  vpnLog: ["larkspan-test-none"],
  vpnSetOption: ["larkspan-test-none", false],
  hotspotStatus: [],
  hotspotSave: ["", null],
  hotspotPrefs: ["larkspan-test-none", false],
  hotspotStart: [],
  hotspotStop: [],
  hotspotJob: [],
  hotspotDevices: [null],
  sharingStatus: [],
  sharingAdapters: [],
  sharingApply: ["larkspan-test-none", "larkspan-test-none"],
  sharingReset: [],
  geoLookup: [[]],
  ipDetails: [[]],
  checkUpdate: [],
  installUpdate: [],
  dataFolder: [],
};

let app: TestApp;

describe("every wrapper of the page's command module", () => {
  const open_app = app_per_test();
  beforeEach(async () => {
    app = await open_app();
    // The wrappers run here, but every call takes the page's road to the bridge's real
    // dispatcher: one POST of the argument object to /ipc/<name>.
    set_command_transport(async (name, args) => {
      const response = await fetch(`${app.url}ipc/${encodeURIComponent(name)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      if (response.status !== 200) throw new CommandError(name, text);
      return text === "" ? null : JSON.parse(text);
    });
  });

  test("reaches a command of the native side that takes its arguments", async () => {
    expect(Object.keys(SAMPLES).sort()).toEqual(Object.keys(page_commands).sort());
    const refused: string[] = [];
    for (const [wrapper, args] of Object.entries(SAMPLES)) {
      const call = page_commands[wrapper as keyof Wrappers] as (...a: unknown[]) => Promise<unknown>;
      try {
        await call(...args);
      } catch (failure) {
        const text = failure instanceof Error ? failure.message : String(failure);
        // A name the native side does not know, or an argument object it cannot read, is drift
        // between the two sides; any other failure is a command's own answer.
        if (/^Command .* not found$/.test(text) || text.startsWith("invalid args `"))
          refused.push(`${wrapper}: ${text}`);
      }
    }
    expect(refused).toEqual([]);
  });
});
