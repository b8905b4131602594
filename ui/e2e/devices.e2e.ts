// The Devices view against the real native side, inside two network namespaces that the test
// creates and removes: "app" (this computer, where the bridge and the browser run) and "peer"
// (one device on the same /30 network, with a TCP listener on port 80). The scan probes only
// these two addresses.
import { spawn, type ChildProcess } from "node:child_process";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { start_app, type TestApp } from "./harness";
import { ip, ip_program, netns_unavailable_reason, TestNamespaces } from "./netns";

const namespaces = new TestNamespaces();
let app_ns = "";
let peer_ns = "";
const PEER_MAC = "02:00:00:00:77:02";

function make_namespaces(): void {
  app_ns = namespaces.add("scan");
  peer_ns = namespaces.add("peer");
  ip("-n", app_ns, "link", "add", "eth0", "type", "veth", "peer", "name", "eth0", "netns", peer_ns);
  ip("-n", app_ns, "addr", "add", "10.77.0.1/30", "dev", "eth0");
  ip("-n", app_ns, "link", "set", "eth0", "up");
  ip("-n", app_ns, "route", "add", "default", "via", "10.77.0.2");
  ip("-n", peer_ns, "link", "set", "eth0", "address", PEER_MAC);
  ip("-n", peer_ns, "addr", "add", "10.77.0.2/30", "dev", "eth0");
  ip("-n", peer_ns, "link", "set", "eth0", "up");
}

// A TCP listener on the peer's port 80, a Node.js child entered through `ip netns exec`.
const LISTENER = `
require("node:net")
  .createServer((socket) => socket.end())
  .listen(80, "10.77.0.2", () => console.log("listening"));
`;

function start_listener(): Promise<ChildProcess> {
  const child = spawn(ip_program, ["netns", "exec", peer_ns, process.execPath, "-e", LISTENER], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the listener did not start")), 10000);
    child.stdout!.on("data", (chunk: Buffer) => {
      if (chunk.toString().includes("listening")) {
        clearTimeout(timer);
        resolve(child);
      }
    });
    child.on("exit", (code) => reject(new Error(`the listener ended with ${code}`)));
  });
}

const unavailable = netns_unavailable_reason();
let app: TestApp | undefined;
let listener: ChildProcess | undefined;

describe.skipIf(unavailable !== null)("the Devices view in a network namespace", () => {
  beforeAll(async () => {
    make_namespaces();
    listener = await start_listener();
  });
  afterAll(async () => {
    await app?.close();
    listener?.kill("SIGKILL");
    namespaces.remove_all();
  });

  test("the scan card finds the peer with its port and MAC; a name is saved and Watch makes a filter", async () => {
    app = await start_app({ netns: app_ns });
    const { page, read_json } = app;
    await page.getByRole("button", { name: "Devices", exact: true }).click();
    await page.getByRole("heading", { name: "Devices", level: 1 }).waitFor();
    await expect.poll(() => page.getByText("No devices yet").count()).toBe(1);

    await page.getByRole("button", { name: "Start scan" }).click();
    await expect.poll(() => page.getByText("Network: 10.77.0.0/30").count()).toBe(1);
    await expect
      .poll(() => page.getByText(/^Found \d+ devices?\. They are in the table below\.$/).count(), { timeout: 60000 })
      .toBe(1);
    await expect.poll(() => page.getByRole("progressbar", { name: "Scan finished" }).count()).toBe(1);
    await expect.poll(() => page.getByText("2 / 2").count()).toBe(1);

    // The address cell also says where the address came from ("found by the scan").
    const peer = page.getByRole("row").filter({ has: page.getByText("10.77.0.2", { exact: true }) });
    await expect.poll(() => peer.getByRole("cell", { name: "80 (http)" }).count()).toBe(1);
    await expect.poll(() => peer.getByRole("cell", { name: PEER_MAC }).count()).toBe(1);
    await app.screenshot("devices-after-scan.png");

    const name = page.getByRole("textbox", { name: "Name for 10.77.0.2" });
    await name.fill("  Peer box  ");
    await name.press("Enter");
    await expect.poll(() => read_json("labels.json")).toEqual({ "10.77.0.2": "Peer box" });

    await page.getByRole("button", { name: "Watch traffic to and from 10.77.0.2" }).click();
    await expect.poll(() => page.locator("[data-view=capture]").getAttribute("hidden")).toBeNull();
    const filters = read_json("filters.json") as { name: string; enabled: boolean; address: string }[];
    expect(filters.map((filter) => [filter.name, filter.enabled, filter.address])).toEqual([
      ["Watching 10.77.0.2", true, "10.77.0.2"],
    ]);
  });
});
