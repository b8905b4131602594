// The Capture view against the real native side, inside two network namespaces that the test
// creates and removes: "app" (this computer, where the bridge and the browser run, with the
// adapter veth0) and "net" (the far side, holding 8.8.8.8 and 1.1.1.1). Packets are sent only
// between the two. Countries and operators come from the packed databases; the data folder gets
// a fresh test city database, so nothing is downloaded.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { bridge_path, start_app, type TestApp } from "./harness";
import { ip, ip_program, netns_unavailable_reason, TestNamespaces } from "./netns";

const namespaces = new TestNamespaces();
let app_ns = "";
let net_ns = "";
const city_tool = join(dirname(bridge_path), "larkspan-test-city-db");

function run(program: string, args: string[]): void {
  const result = spawnSync(program, args, { stdio: ["ignore", "ignore", "pipe"] });
  if (result.status !== 0) throw new Error(`${program} ${args.join(" ")}: ${result.stderr?.toString()}`);
}

function namespaces_unavailable(): string | null {
  if (!existsSync(city_tool)) return `no ${city_tool}; build the project first`;
  return netns_unavailable_reason();
}

function make_namespaces(): void {
  app_ns = namespaces.add("app");
  net_ns = namespaces.add("net");
  ip("-n", app_ns, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", net_ns);
  ip("-n", app_ns, "addr", "add", "192.168.77.2/24", "dev", "veth0");
  ip("-n", app_ns, "link", "set", "veth0", "up");
  ip("-n", app_ns, "route", "add", "default", "via", "192.168.77.1");
  ip("-n", net_ns, "addr", "add", "192.168.77.1/24", "dev", "veth1");
  ip("-n", net_ns, "addr", "add", "8.8.8.8/32", "dev", "lo");
  ip("-n", net_ns, "addr", "add", "1.1.1.1/32", "dev", "lo");
  ip("-n", net_ns, "link", "set", "veth1", "up");
}

// Sends UDP datagrams from inside a namespace with a Node.js child entered through `ip netns exec`.
const SENDER = `
const dgram = require("node:dgram");
const [from, to, port, count] = process.argv.slice(1);
const socket = dgram.createSocket("udp4");
socket.bind({ address: from === "-" ? undefined : from }, async () => {
  for (let i = 0; i < Number(count); i += 1) {
    await new Promise((done) => socket.send(Buffer.from("larkspan test " + i), Number(port), to, done));
  }
  socket.close();
});
`;

function send_udp(netns: string, from: string, to: string, port: number, count: number): void {
  run(ip_program, ["netns", "exec", netns, process.execPath, "-e", SENDER, from, to, String(port), String(count)]);
}

const unavailable = namespaces_unavailable();
let app: TestApp | undefined;
let work: string;

describe.skipIf(unavailable !== null)("the Capture view in a network namespace", () => {
  beforeAll(() => {
    work = mkdtempSync(join(tmpdir(), "larkspan-e2e-capture-"));
    make_namespaces();
  });
  afterAll(async () => {
    await app?.close();
    namespaces.remove_all();
    rmSync(work, { recursive: true, force: true });
  });

  test("captures, looks up, hides an ISP, exports CSV and pcap and opens a capture file", async () => {
    const city_file = join(work, "city.mmdb");
    run(city_tool, [city_file]);
    app = await start_app({
      netns: app_ns,
      settings: { updateCheck: false, lastAdapter: "veth0" },
      binary_files: { "ipdb/city.mmdb": readFileSync(city_file) },
    });
    const { page } = app;

    await page.getByRole("heading", { name: "Capture", level: 1 }).waitFor();
    await expect.poll(() => page.getByText("veth0 (connected)").count()).toBeGreaterThan(0);
    await page.getByRole("button", { name: "Start capture" }).click();
    await page.getByRole("button", { name: "Stop capture" }).waitFor();
    await expect.poll(() => app!.read_json("settings.json")).toEqual({ updateCheck: false, lastAdapter: "veth0" });

    send_udp(app_ns, "-", "8.8.8.8", 53, 6);
    send_udp(app_ns, "-", "1.1.1.1", 443, 4);
    send_udp(net_ns, "8.8.8.8", "192.168.77.2", 5353, 3);

    // The Filtered IPs tab lists both addresses with countries, operators and the test city.
    const list = page.getByRole("table", { name: "IP list" });
    const google = list.locator('tr[data-address="8.8.8.8"]');
    const cloudflare = list.locator('tr[data-address="1.1.1.1"]');
    await expect.poll(() => google.textContent(), { timeout: 20000 }).toContain("United States");
    await expect.poll(() => google.textContent(), { timeout: 20000 }).toContain("Google LLC");
    await expect.poll(() => google.textContent()).toContain("Testville");
    await expect.poll(() => google.textContent()).toContain("UDP");
    await expect.poll(() => cloudflare.textContent(), { timeout: 20000 }).toContain("Australia");
    await expect.poll(() => cloudflare.textContent(), { timeout: 20000 }).toContain("Cloudflare, Inc.");
    await expect.poll(() => page.getByText("Capturing · ").textContent()).toMatch(/Capturing · \d+ packets/);
    await app.screenshot("capture-ip-list.png");

    // Hide the operator of 1.1.1.1 from its context menu.
    await cloudflare.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Hide ISP: Cloudflare, Inc." }).click();
    await expect
      .poll(() => page.getByRole("status").allTextContents())
      .toContain(
        "Added the filter “Hide ISP: Cloudflare, Inc.” and switched it on. Find it on the Filters page. The Filtered IPs tab no longer lists it.",
      );
    await expect.poll(() => cloudflare.count()).toBe(0);
    await expect.poll(() => google.count()).toBe(1);
    const saved = app.read_json("filters.json") as { name: string; mode: string; isps: string; enabled: boolean }[];
    expect(saved.map(({ name, mode, isps, enabled }) => ({ name, mode, isps, enabled }))).toEqual([
      { name: "Hide ISP: Cloudflare, Inc.", mode: "hide", isps: "Cloudflare", enabled: true },
    ]);
    await page.getByRole("tab", { name: /Unfiltered IPs/ }).click();
    await expect.poll(() => cloudflare.textContent()).toContain("Hidden");

    // The packet table and its exports.
    await page.getByRole("button", { name: "Show traffic" }).click();
    await page.getByRole("tab", { name: /Filtered Traffic/ }).click();
    const table = page.getByRole("table", { name: "Captured packets" });
    await expect.poll(() => table.textContent()).toContain("8.8.8.8");
    expect(await table.textContent()).not.toContain("1.1.1.1");
    await expect.poll(() => page.getByText("Export matching packets:").count()).toBe(1);

    const [csv] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "CSV" }).click()]);
    expect(csv.suggestedFilename()).toMatch(/^capture-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.csv$/);
    const csv_text = readFileSync(await csv.path(), "utf8");
    const lines = csv_text.split("\r\n");
    expect(lines[0]).toBe("time,source,source_port,destination,destination_port,protocol,bytes");
    // Six datagrams out, three in (the kernel's ICMP answers may come along; they are rows too).
    expect(lines.filter((line) => /,192\.168\.77\.2,\d+,8\.8\.8\.8,53,UDP,\d+$/.test(line)).length).toBe(6);
    expect(lines.filter((line) => /,8\.8\.8\.8,\d+,192\.168\.77\.2,5353,UDP,\d+$/.test(line)).length).toBe(3);
    expect(csv_text).not.toContain("1.1.1.1");
    expect(lines.at(-1)).toBe("");
    const exported = lines.length - 2;
    await expect
      .poll(() => page.getByRole("status").allTextContents())
      .toContain(`Exported ${exported} packets as CSV. Windows saved the file in your Downloads folder.`);

    const [pcap] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "PCAP" }).click(),
    ]);
    expect(pcap.suggestedFilename()).toMatch(/^capture-.*\.pcap$/);
    const pcap_file = join(work, "exported.pcap");
    await pcap.saveAs(pcap_file);
    const bytes = readFileSync(pcap_file);
    expect(bytes.readUInt32LE(0)).toBe(0xa1b2c3d4);
    expect(bytes.length).toBeGreaterThan(24 + exported * 16);

    await page.getByRole("button", { name: "Stop capture" }).click();
    await page.getByRole("button", { name: "Start capture" }).waitFor();

    // The exported file opened again: its packets replace the capture.
    await page.getByLabel("Capture file").setInputFiles(pcap_file);
    await expect
      .poll(() => page.getByRole("status").allTextContents())
      .toContain(`Opened exported.pcap: ${exported} packets.`);
    await expect.poll(() => page.getByText(`File: exported.pcap · ${exported} packets`).count()).toBe(1);
    await page.getByRole("tab", { name: /All Traffic/ }).click();
    await expect.poll(() => table.locator("tbody tr[data-row-id]").count()).toBe(exported);
    await app.screenshot("capture-opened-file.png");
  });
});
