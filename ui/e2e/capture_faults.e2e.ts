// The Capture view's counts, exports, Watch and Clear, on capture files made in the test.
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { ADAPTER_ACCESS_TEXT, RIGHTS_LINE } from "../src/model/rightsLine";
import { app_per_test, type TestApp } from "./harness";
import { pcap_file, type UdpPacket } from "./pcap";

const open_app = app_per_test();
let app: TestApp | undefined;

const THIS_COMPUTER = "192.168.60.2";

function packets(far: string, out: number, back: number, start: number): UdpPacket[] {
  const made: UdpPacket[] = [];
  for (let i = 0; i < out + back; i += 1) {
    const sent = i < out;
    made.push({
      src: sent ? THIS_COMPUTER : far,
      dst: sent ? far : THIS_COMPUTER,
      srcPort: sent ? 40000 : 53,
      dstPort: sent ? 53 : 40000,
      time: start + i,
    });
  }
  return made;
}

function show_filter(id: string, name: string, address: string) {
  return {
    id,
    name,
    enabled: true,
    mode: "show",
    protocol: "any",
    direction: "any",
    port: "",
    address,
    countries: "",
    isps: "",
    minBytes: "",
    maxBytes: "",
    hex: "",
  };
}

async function open_file(files: Record<string, unknown>, rows: UdpPacket[]): Promise<TestApp["page"]> {
  app = await open_app({ settings: { updateCheck: false, lastAdapter: null }, files, reduced_motion: true });
  const { page } = app;
  await page.getByRole("heading", { name: "Capture", level: 1 }).waitFor();
  await page.getByLabel("Capture file").setInputFiles({
    name: "made.pcap",
    mimeType: "application/vnd.tcpdump.pcap",
    buffer: pcap_file(rows),
  });
  await page.getByText(`File: made.pcap · ${rows.length} packets`).waitFor();
  return page;
}

async function csv_lines(page: TestApp["page"]): Promise<string[]> {
  const [csv] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "CSV" }).click()]);
  return readFileSync(await csv.path(), "utf8")
    .split("\r\n")
    .slice(1, -1);
}

describe("the Capture view's counts and actions", () => {
  test("with a filter on, the count says what matches and each export says what it exports", async () => {
    // 9 packets with 8.8.8.8 match the filter; 12 with 1.1.1.1 do not.
    const rows = [...packets("8.8.8.8", 6, 3, 1_765_000_000), ...packets("1.1.1.1", 8, 4, 1_765_000_100)];
    const page = await open_file({ "filters.json": [show_filter("f-dns", "Google DNS", "8.8.8.8")] }, rows);
    await page.getByRole("button", { name: "Show traffic" }).click();

    await page.getByRole("tab", { name: /All Traffic/ }).click();
    await page.getByText("File: made.pcap · 21 packets · 9 match").waitFor();
    await page.getByText("Export shown packets:").waitFor();
    expect(await csv_lines(page)).toHaveLength(21);
    await expect
      .poll(() => page.getByRole("status").allTextContents())
      .toContain("Exported 21 packets as CSV. Windows saved the file in your Downloads folder.");

    await page.getByRole("tab", { name: /Filtered Traffic/ }).click();
    await page.getByText("Export matching packets:").waitFor();
    expect(await page.getByText("File: made.pcap · 21 packets · 9 match").count()).toBe(1);
    const matching = await csv_lines(page);
    expect(matching).toHaveLength(9);
    expect(matching.every((line) => line.includes(",8.8.8.8,"))).toBe(true);
    await expect
      .poll(() => page.getByRole("status").allTextContents())
      .toContain("Exported 9 packets as CSV. Windows saved the file in your Downloads folder.");
  });

  test("Watch on a device of the own network shows its traffic with this computer", async () => {
    const device = "192.168.60.20";
    const rows = [...packets(device, 4, 4, 1_765_000_000), ...packets("8.8.8.8", 3, 3, 1_765_000_100)];
    const page = await open_file({}, rows);
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Devices" }).click();
    await page.getByRole("button", { name: `Watch traffic to and from ${device}` }).click();
    await page.getByRole("heading", { name: "Capture", level: 1 }).waitFor();

    await page.getByRole("tab", { name: /Filtered IPs/ }).click();
    const list = page.getByRole("table", { name: "IP list" });
    await expect
      .poll(() =>
        list.locator("tbody tr[data-address]").evaluateAll((all) => all.map((row) => row.getAttribute("data-address"))),
      )
      .toEqual([device]);

    await page.getByRole("button", { name: "Show traffic" }).click();
    await page.getByRole("tab", { name: /Filtered Traffic 8/ }).click();
    const table = page.getByRole("table", { name: "Captured packets" });
    await expect.poll(() => table.locator("tbody tr[data-row-id]").count()).toBe(8);
    expect(await table.textContent()).not.toContain("8.8.8.8");
    // The internet address still shows once the watch is switched off.
    await page.getByRole("button", { name: `✓ Watching ${device}` }).click();
    await page.getByRole("tab", { name: /Filtered Traffic 6/ }).waitFor();
  });

  test("after Clear the empty table says what was cleared, not that nothing ran", async () => {
    const page = await open_file({}, packets("8.8.8.8", 3, 3, 1_765_000_000));
    await page.getByRole("button", { name: "Show traffic" }).click();
    await page.getByRole("tab", { name: /All Traffic/ }).click();
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await page.getByText("Cleared the traffic table", { exact: true }).waitFor();
    await page.getByText("The IP list was kept.", { exact: true }).waitFor();
    expect(await page.getByText("No capture yet").count()).toBe(0);

    await page.getByRole("button", { name: "Back to IPs" }).click();
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await page.getByRole("button", { name: "Show traffic" }).click();
    await page.getByText("Cleared the captured addresses and packets", { exact: true }).waitFor();
    expect(await page.getByText("No capture yet").count()).toBe(0);
  });

  test("a capture refused for want of the raw socket right says what to do on Linux", async () => {
    // The bridge as root without CAP_NET_RAW: the adapters are listed, the capture is refused.
    app = await open_app({
      settings: { updateCheck: false, lastAdapter: "lo" },
      bridge_prefix: ["/usr/bin/setpriv", "--bounding-set", "-net_raw"],
      reduced_motion: true,
    });
    const { page } = app;
    await page.getByRole("heading", { name: "Capture", level: 1 }).waitFor();
    await page.getByRole("button", { name: "Start capture" }).click();
    await expect
      .poll(() => page.getByRole("alert").allTextContents(), { timeout: 20000 })
      .toEqual([`${ADAPTER_ACCESS_TEXT} ${RIGHTS_LINE}`]);
    expect(await page.getByRole("button", { name: "Start capture" }).isEnabled()).toBe(true);
  });
});
