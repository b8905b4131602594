import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { describe, expect, test } from "vitest";
import { app_per_test, bridge_path, type StartOptions, type TestApp } from "./harness";

let app: TestApp | undefined;
let windows_folder: string | undefined;
const open_app = app_per_test({
  after_close() {
    if (windows_folder) rmSync(windows_folder, { recursive: true, force: true });
    windows_folder = undefined;
  },
});

async function open_hotspot(options: StartOptions = {}): Promise<TestApp> {
  app = await open_app(options);
  await app.page.getByRole("button", { name: "Hotspot" }).click();
  await app.page.getByRole("heading", { name: "Hotspot", level: 1 }).waitFor();
  return app;
}

// A Windows folder with the stand-in PowerShell of the native tests, answering as told.
function stand_in_windows(scenario: Record<string, unknown[]>): string {
  windows_folder = mkdtempSync(join(tmpdir(), "larkspan-e2e-windows-"));
  const program = join(windows_folder, "System32", "WindowsPowerShell", "v1.0", "powershell.exe");
  mkdirSync(dirname(program), { recursive: true });
  copyFileSync(join(dirname(bridge_path), "stand-in-powershell"), program);
  writeFileSync(join(windows_folder, "scenario.json"), JSON.stringify(scenario));
  return windows_folder;
}

describe("the Hotspot view against the native side", () => {
  test("without PowerShell it says so once, saves the settings and offers no action that can only fail", async () => {
    const { page, data_folder } = await open_hotspot();
    await expect.poll(() => page.getByText(/^This system cannot run the hotspot or internet sharing/).count()).toBe(1);
    await expect.poll(() => page.getByText("No connected devices detected yet.").count()).toBe(1);
    expect(await page.getByRole("alert").count()).toBe(0);
    for (const name of ["Start Hotspot", "Share internet", "Reset", "Disable Sharing"]) {
      expect(await page.getByRole("button", { name, exact: true }).count()).toBe(0);
    }

    await page.getByLabel("Hotspot name (SSID)").fill("Console Wi-Fi");
    await page.getByLabel("Password (WPA2)").fill("console-pass");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expect.poll(() => page.getByRole("status").first().textContent()).toBe("Saved.");
    await expect.poll(() => page.getByLabel("Password (WPA2)").inputValue()).toBe("");
    const saved = join(data_folder, "hotspot", "hotspot.json");
    expect(JSON.parse(readFileSync(saved, "utf8"))).toEqual({
      ssid: "Console Wi-Fi",
      password: "console-pass",
      public_adapter: "",
      auto_share: true,
    });
    expect(statSync(saved).mode & 0o777).toBe(0o600);
    expect(statSync(dirname(saved)).mode & 0o777).toBe(0o700);

    // A job started anyway ends with the system's text.
    await page.evaluate(async () => fetch("/ipc/sharing_reset", { method: "POST", body: "{}" }));
    await expect
      .poll(async () =>
        page.evaluate(async () => (await fetch("/ipc/hotspot_job", { method: "POST", body: "{}" })).json()),
      )
      .toEqual({
        running: false,
        kind: "sharing-reset",
        error: "No such file or directory (os error 2)",
        note: null,
        warning: null,
      });
    await app!.screenshot("hotspot-without-powershell.png");
  });

  test("with a stand-in PowerShell it starts the hotspot and shares through its adapter", async () => {
    const with_hotspot = [
      { name: "Ethernet", description: "Intel", connected: true, virtual: false, ipv4: "10.0.0.2" },
      { name: "Wi-Fi", description: "Intel Wireless", connected: true, virtual: false, ipv4: "192.168.1.5" },
      {
        name: "Local Area Connection* 2",
        description: "Microsoft Wi-Fi Direct Virtual Adapter #2",
        connected: true,
        virtual: true,
        ipv4: "192.168.137.1",
      },
    ];
    // The page's refreshes read the same answers as the job, so they never change during the test.
    const folder = stand_in_windows({
      status: [
        {
          stdout: JSON.stringify({
            wifi: true,
            state: "off",
            clients: 0,
            note: "",
            ssid: "Console",
            pass: "console-pass",
          }),
        },
      ],
      adapters: [{ stdout: JSON.stringify(with_hotspot) }],
      shares: [{ stdout: "[]" }],
      start: [{ stdout: '{"ok":true}' }],
      enable: [{ result: '{"ok":true}', exit: 0 }],
    });
    const { page, data_folder } = await open_hotspot({ env: { SystemRoot: folder } });
    // Windows' own name and passphrase are adopted when none are saved.
    await expect.poll(() => page.getByLabel("Hotspot name (SSID)").inputValue()).toBe("Console");
    await page.getByRole("combobox", { name: /Public adapter/ }).click();
    await page.getByRole("option", { name: /^Ethernet/ }).click();
    await expect.poll(() => page.getByText("Ethernet · public").count()).toBe(1);
    await page.getByRole("button", { name: "Start Hotspot" }).click();
    await expect
      .poll(() => page.getByRole("status").first().textContent(), { timeout: 30000 })
      .toBe("Hotspot started and the internet from Ethernet is shared through Local Area Connection* 2.");
    expect(JSON.parse(readFileSync(join(data_folder, "hotspot", "sharing.json"), "utf8"))).toEqual({
      public: "Ethernet",
      private: "Local Area Connection* 2",
      via_hotspot: true,
    });
    const calls = readFileSync(join(folder, "calls.jsonl"), "utf8")
      .trim()
      .split("\n")
      .map((line) => JSON.parse(line) as { kind: string; environment: string[] });
    const start = calls.find((call) => call.kind === "start")!;
    expect(start.environment).toContain("LARK_PASS=console-pass");
    for (const call of calls.filter((other) => other.kind !== "start"))
      expect(call.environment.some((entry) => entry.startsWith("LARK_PASS="))).toBe(false);
    await app!.screenshot("hotspot-with-stand-in.png");
  });
});
