import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { app_per_test, type StartOptions, type TestApp } from "./harness";
import {
  ip,
  netns_unavailable_reason,
  run_in,
  TestNamespaces,
  wg_genkey,
  wg_pubkey,
  wireguard_unavailable_reason,
  WireguardGoPeer,
} from "./netns";
import { RIGHTS_LINE } from "../src/model/rightsLine";

const NO_PERMISSION = "Windows did not give permission. Press Yes on the Windows prompt and try again.";
const NO_ENDPOINT = "A peer has no Endpoint, so this tunnel cannot connect out.";
const KILLSWITCH = "Block traffic outside the VPN (kill switch)";

let app: TestApp | undefined;
let peer: WireguardGoPeer | undefined;
const namespaces = new TestNamespaces();
const open_app = app_per_test({
  before_close: (app) => stop_left_runner(join(app.data_folder, "vpn"), "lab"),
  after_close() {
    peer?.stop();
    peer = undefined;
    namespaces.remove_all();
  },
});

async function open_vpn(options: StartOptions = {}): Promise<TestApp> {
  app = await open_app(options);
  await app.page.getByRole("button", { name: "VPN", exact: true }).click();
  await app.page.getByRole("heading", { name: "VPN", level: 1 }).waitFor();
  return app;
}

async function add_tunnel(page: Page, file_name: string, text: string): Promise<void> {
  await page.getByTestId("tunnel-file").setInputFiles({
    name: file_name,
    mimeType: "text/plain",
    buffer: Buffer.from(text),
  });
}

const alerts = (page: Page) => page.getByRole("alert").allTextContents();
const detail = (page: Page, label: string) =>
  page.getByRole("region", { name: "Tunnel details" }).locator(`dt:text-is("${label}") + dd`).first().textContent();

// The process id of a runner that a test left running, from its state file.
function stop_left_runner(tunnel_folder: string, name: string): void {
  const state = join(tunnel_folder, `${name}.state`);
  if (!existsSync(state)) return;
  const match = /^(?:starting|up) (\d+)$/.exec(readFileSync(state, "utf8"));
  if (match) {
    writeFileSync(join(tunnel_folder, `${name}.stop`), "stop");
    spawnSync("/usr/bin/sleep", ["2"]);
    try {
      process.kill(Number(match[1]), "SIGKILL");
    } catch {
      // Already ended.
    }
  }
}

function tunnel_text(own_private: string, peer_public: string, endpoint: string | null, extra = ""): string {
  return [
    "# Written by hand",
    "[Interface]",
    `PrivateKey = ${own_private}`,
    "Address = 10.99.0.1/32",
    extra,
    "",
    "[Peer]",
    `PublicKey = ${peer_public}`,
    "AllowedIPs = 10.99.0.2/32",
    ...(endpoint !== null ? [`Endpoint = ${endpoint}`, "PersistentKeepalive = 5"] : []),
    "",
  ].join("\n");
}

describe("the VPN view against the native side", () => {
  test(
    "adds a tunnel from text, edits it with the hidden keys kept, saves the kill switch and deletes it",
    { timeout: 180000 },
    async () => {
      const { page, data_folder } = await open_vpn({ files: { "vpn-deleted.json": { older: 1 } } });
      const tunnel_folder = join(data_folder, "vpn");
      const store_calls: string[] = [];
      page.on("request", (request) => {
        const name = /\/ipc\/(get_store|save_store|vpn_delete)$/.exec(request.url())?.[1];
        const body = request.postData() ?? "";
        if (name === "vpn_delete" || (name && body.includes('"vpn-deleted"'))) store_calls.push(`${name} ${body}`);
      });
      await expect.poll(() => page.getByText("No tunnels yet. Add a WireGuard .conf file.").count()).toBe(1);
      await expect.poll(() => page.getByText("Pick a tunnel on the left, or add one.").count()).toBe(1);

      // The native side's own name check still applies to a name that the view accepts.
      await add_tunnel(page, "aux.conf", "[Interface]\n");
      await expect
        .poll(() => alerts(page))
        .toEqual(["Tunnel names use letters, numbers and _ = + . - only, up to 32 characters."]);

      const own_private = wg_genkey();
      const peer_public = wg_pubkey(wg_genkey());
      const preshared = wg_genkey();
      const text = tunnel_text(own_private, peer_public, "198.51.100.7:51820", "DNS = 192.0.2.53").replace(
        "AllowedIPs",
        `PresharedKey = ${preshared}\nAllowedIPs`,
      );
      await add_tunnel(page, "Office VPN.conf", text);
      await page.getByRole("heading", { name: "Interface: Office-VPN" }).waitFor();
      expect(await alerts(page)).toEqual([]);
      expect(await page.getByRole("button", { name: "Office-VPN inactive" }).getAttribute("aria-current")).toBe("true");
      expect(await detail(page, "Public key")).toBe(wg_pubkey(own_private));
      expect(await detail(page, "Addresses")).toBe("10.99.0.1/32");
      expect(await detail(page, "DNS servers")).toBe("192.0.2.53");
      expect(await detail(page, "Preshared key")).toBe("Set (hidden)");
      expect(await detail(page, "Endpoint")).toBe("198.51.100.7:51820");
      expect(await detail(page, "Persistent keepalive")).toBe("5");
      const stored = join(tunnel_folder, "Office-VPN.conf");
      expect(readFileSync(stored, "utf8")).not.toContain("# Written by hand");
      expect(statSync(stored).mode & 0o777).toBe(0o600);

      // The editor shows the keys as placeholders; saving keeps the stored keys.
      await page.getByRole("button", { name: "Edit" }).click();
      const dialog = page.getByRole("dialog", { name: "Edit tunnel: Office-VPN" });
      const editor = dialog.getByLabel(
        "WireGuard settings. The private key is hidden. Leave the line PrivateKey = <unchanged> to keep it.",
      );
      const shown = await editor.inputValue();
      expect(shown).toContain("PrivateKey = <unchanged>");
      expect(shown).toContain("PresharedKey = <unchanged>");
      expect(shown).not.toContain(own_private);
      expect(shown).not.toContain(preshared);
      expect(await editor.evaluate((element) => element === document.activeElement)).toBe(true);
      await editor.fill(shown.replace("Address = 10.99.0.1/32", "Address = 10.99.0.1/32\nMTU = 1380"));
      await dialog.getByRole("button", { name: "Save" }).click();
      await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
      await expect.poll(() => detail(page, "MTU")).toBe("1380");
      const saved = readFileSync(stored, "utf8");
      expect(saved).toContain(`PrivateKey = ${own_private}`);
      expect(saved).toContain(`PresharedKey = ${preshared}`);
      expect(saved).toContain("MTU = 1380");

      // A refused edit keeps the dialog open with the native text.
      await page.getByRole("button", { name: "Edit" }).click();
      await editor.fill("[Interface]\nPrivateKey = <unchanged>\nAddress = nonsense\n");
      await dialog.getByRole("button", { name: "Save" }).click();
      await expect.poll(() => dialog.getByRole("alert").count()).toBe(1);
      expect(readFileSync(stored, "utf8")).toBe(saved);
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByRole("dialog").count()).toBe(0);

      // The kill-switch option.
      const killswitch = page.getByRole("switch", { name: KILLSWITCH });
      expect(await killswitch.getAttribute("aria-checked")).toBe("false");
      await killswitch.click();
      await expect.poll(() => killswitch.getAttribute("aria-checked")).toBe("true");
      expect(readFileSync(join(tunnel_folder, "Office-VPN.options"), "utf8")).toBe('{"killswitch":true}\n');

      await page.getByRole("tab", { name: "Log" }).click();
      await page.getByText("No log yet. It appears after the first time you activate this tunnel.").waitFor();
      await page.getByRole("tab", { name: "Details" }).click();
      await app!.screenshot("vpn-tunnel-details.png");

      // Two presses delete the tunnel; the tombstone is written once, next to the one stored.
      await page.getByRole("button", { name: "Delete", exact: true }).click();
      expect(existsSync(stored)).toBe(true);
      await page.getByRole("button", { name: "Delete it?" }).click();
      await expect.poll(() => page.getByText("No tunnels yet. Add a WireGuard .conf file.").count()).toBe(1);
      expect(existsSync(stored)).toBe(false);
      expect(existsSync(join(tunnel_folder, "Office-VPN.options"))).toBe(false);
      // The status poll may show the tunnel gone before the tombstone, written after the delete
      // succeeds, is saved.
      const read_tombstones = () => app!.read_json("vpn-deleted.json") as Record<string, number>;
      await expect.poll(() => Object.keys(read_tombstones()).sort()).toEqual(["Office-VPN", "older"]);
      const tombstones = read_tombstones();
      expect(tombstones.older).toBe(1);
      expect(Math.abs(tombstones["Office-VPN"] - Date.now())).toBeLessThan(120000);
      expect(store_calls.map((call) => call.split(" ")[0])).toEqual(["vpn_delete", "get_store", "save_store"]);
      expect(JSON.parse(store_calls[2].slice("save_store ".length)).name).toBe("vpn-deleted");
    },
  );

  test("shows at the top why a tunnel could not come up", { timeout: 180000 }, async (context) => {
    const netns_why = netns_unavailable_reason();
    context.skip(netns_why !== null, netns_why ?? "");
    const own_private = wg_genkey();
    const peer_public = wg_pubkey(wg_genkey());

    // A native side without the network administration right is refused before a runner starts.
    const refused = await open_vpn({ bridge_prefix: ["/usr/bin/setpriv", "--bounding-set", "-net_admin"] });
    await add_tunnel(refused.page, "lab.conf", tunnel_text(own_private, peer_public, "198.18.0.2:51820"));
    await refused.page.getByRole("heading", { name: "Interface: lab" }).waitFor();
    await refused.page.getByRole("button", { name: "Activate", exact: true }).click();
    // The text as it stands, and under it our way to the rights on Linux.
    await expect.poll(() => alerts(refused.page), { timeout: 20000 }).toEqual([`${NO_PERMISSION} ${RIGHTS_LINE}`]);
    await expect.poll(() => refused.page.getByRole("button", { name: "Activate", exact: true }).isEnabled()).toBe(true);
    await refused.close();
    app = undefined;

    // The runner itself fails: it refuses a tunnel without an Endpoint with its own text, which
    // the view shows at once (long before the job's rounds run out) and the log keeps.
    const netns = namespaces.add("vpn-fail");
    const { page } = await open_vpn({ netns });
    await add_tunnel(page, "lab.conf", tunnel_text(own_private, peer_public, null));
    await page.getByRole("heading", { name: "Interface: lab" }).waitFor();
    await page.getByRole("button", { name: "Activate", exact: true }).click();
    await expect
      .poll(() => page.getByRole("button", { name: "Activate", exact: true }).getAttribute("aria-busy"))
      .toBe("true");
    await expect.poll(() => alerts(page), { timeout: 30000 }).toEqual([NO_ENDPOINT]);
    await expect.poll(() => page.getByRole("button", { name: "Activate", exact: true }).isEnabled()).toBe(true);
    expect(await page.getByRole("button", { name: "lab inactive" }).count()).toBe(1);
    expect(await detail(page, "Status")).toBe("Inactive");
    await page.getByRole("tab", { name: "Log" }).click();
    await expect
      .poll(() => page.getByRole("region", { name: "Log for lab" }).textContent())
      .toContain(`error: ${NO_ENDPOINT}`);
    await app!.screenshot("vpn-tunnel-failed.png");
  });

  test(
    "switches a tunnel to a wireguard-go peer on and off with the real runner, with its log",
    { timeout: 240000 },
    async (context) => {
      const why = netns_unavailable_reason() ?? wireguard_unavailable_reason();
      context.skip(why !== null, why ?? "");
      // Our side (the native side and its runner) in one namespace, wireguard-go in the other.
      const ours = namespaces.add("vpn-ours");
      const theirs = namespaces.add("vpn-peer");
      const veth = `lkvv${process.pid % 100000}`;
      ip("link", "add", `${veth}a`, "netns", ours, "type", "veth", "peer", "name", `${veth}b`, "netns", theirs);
      ip("-n", ours, "addr", "add", "198.18.0.1/24", "dev", `${veth}a`);
      ip("-n", theirs, "addr", "add", "198.18.0.2/24", "dev", `${veth}b`);
      ip("-n", ours, "link", "set", `${veth}a`, "up");
      ip("-n", theirs, "link", "set", `${veth}b`, "up");

      const own_private = wg_genkey();
      const own_public = wg_pubkey(own_private);
      peer = new WireguardGoPeer(theirs);
      await peer.start("10.99.0.2/24", 51820, own_public, "10.99.0.1/32");

      const { page, data_folder } = await open_vpn({ netns: ours });
      const tunnel_folder = join(data_folder, "vpn");
      await add_tunnel(page, "lab.conf", tunnel_text(own_private, peer.public_key, "198.18.0.2:51820"));
      await page.getByRole("heading", { name: "Interface: lab" }).waitFor();

      await page.getByRole("button", { name: "Activate", exact: true }).click();
      await page.getByRole("button", { name: "Deactivate", exact: true }).waitFor({ timeout: 60000 });
      expect(await alerts(page)).toEqual([]);
      expect(await detail(page, "Status")).toBe("Active");
      expect(await page.getByRole("button", { name: "lab active" }).count()).toBe(1);
      expect(readFileSync(join(tunnel_folder, "lab.state"), "utf8")).toMatch(/^up \d+$/);
      // While the tunnel is on, it cannot be changed.
      expect(await page.getByRole("button", { name: "Edit" }).isDisabled()).toBe(true);
      expect(await page.getByRole("button", { name: "Delete", exact: true }).isDisabled()).toBe(true);
      expect(await page.getByRole("switch", { name: KILLSWITCH }).isDisabled()).toBe(true);
      // wireguard-go completed a handshake with the runner, and packets pass the tunnel.
      expect(peer.latest_handshake(own_public)).toBeGreaterThan(0);
      run_in(theirs, "/usr/bin/ping", "-c", "1", "-w", "10", "10.99.0.1");

      await page.getByRole("tab", { name: "Log" }).click();
      await page.getByText("Updates every 3 seconds while the tunnel is active.").waitFor();
      const log = page.getByRole("region", { name: "Log for lab" });
      await expect.poll(() => log.textContent(), { timeout: 10000 }).toContain("tunnel up");
      const shown = (await log.textContent()) ?? "";
      expect(shown).toContain("peer 1 resolved");
      expect(shown).toContain("peer 1: server answered the handshake");
      // The log keeps coming while the tunnel runs: the statistics line follows after about 5 s.
      await expect.poll(() => log.textContent(), { timeout: 15000 }).toContain("peer 1: sent ");
      await app!.screenshot("vpn-tunnel-on.png");

      await page.getByRole("tab", { name: "Details" }).click();
      await page.getByRole("button", { name: "Deactivate", exact: true }).click();
      await page.getByRole("button", { name: "Activate", exact: true }).waitFor({ timeout: 30000 });
      expect(await alerts(page)).toEqual([]);
      expect(await page.getByRole("button", { name: "lab inactive" }).count()).toBe(1);
      expect(await detail(page, "Status")).toBe("Inactive");
      // The last run's log stays readable after the stop.
      await page.getByRole("tab", { name: "Log" }).click();
      await page.getByText("Shows the last run of this tunnel.").waitFor();
      await expect.poll(() => log.textContent(), { timeout: 10000 }).toContain("stop requested");
      expect(existsSync(join(tunnel_folder, "lab.state"))).toBe(false);
      expect(existsSync(join(tunnel_folder, "lab.stop"))).toBe(false);
    },
  );
});
