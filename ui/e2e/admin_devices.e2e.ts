// An administrator's window at 1100x720 and 800x600, inside two network namespaces that the test
// creates and removes ("app", this computer, with the bridge, the browser and the sync server;
// "peer", one device on the same networks): the navigation strip fits with Admin and keeps Help
// and Settings in place when Admin arrives after the sign-in, and the Devices view marks this
// computer after a capture file and a scan, without counting it as a device found.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { start_server, type RunningServer } from "../integration/server";
import { join } from "node:path";
import { create_account } from "./account";
import { screenshot_dir, start_app, type TestApp } from "./harness";
import { ip, ip_program, netns_unavailable_reason, TestNamespaces } from "./netns";
import { pcap_file, type UdpPacket } from "./pcap";

// The packed page talks to the back-end origin it was built with; the browser hands those
// requests to the test's server.
const BUILT_BACKEND = "http://127.0.0.1:54321";
const SIZES = [
  { width: 1100, height: 720 },
  { width: 800, height: 600 },
];

const namespaces = new TestNamespaces();
let app_ns = "";
let peer_ns = "";

function make_namespaces(): void {
  app_ns = namespaces.add("admin");
  peer_ns = namespaces.add("device");
  ip("-n", app_ns, "link", "add", "eth0", "type", "veth", "peer", "name", "eth0", "netns", peer_ns);
  ip("-n", app_ns, "addr", "add", "10.77.0.1/30", "dev", "eth0");
  ip("-n", app_ns, "addr", "add", "fd77::1/64", "dev", "eth0", "nodad");
  ip("-n", app_ns, "link", "set", "eth0", "up");
  ip("-n", app_ns, "route", "add", "default", "via", "10.77.0.2");
  ip("-n", peer_ns, "addr", "add", "10.77.0.2/30", "dev", "eth0");
  ip("-n", peer_ns, "addr", "add", "fd77::2/64", "dev", "eth0", "nodad");
  ip("-n", peer_ns, "link", "set", "eth0", "up");
}

// Traffic between this computer and the peer, in both families, three packets each way.
function local_traffic(): Buffer {
  const packets: UdpPacket[] = [];
  for (const [here, there] of [
    ["10.77.0.1", "10.77.0.2"],
    ["fd77::1", "fd77::2"],
  ] as const) {
    for (let i = 0; i < 6; i += 1) {
      const out = i % 2 === 0;
      packets.push({
        src: out ? here : there,
        dst: out ? there : here,
        srcPort: out ? 40000 : 53,
        dstPort: out ? 53 : 40000,
        time: 1_765_000_000 + packets.length,
      });
    }
  }
  return pcap_file(packets);
}

// Waits until every animation that ends has ended (the highlight's slide after a resize).
async function settled(page: Page): Promise<void> {
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every(
        (animation) =>
          animation.playState !== "running" || animation.effect?.getComputedTiming().iterations === Infinity,
      ),
  );
}

type Box = { left: number; right: number; top: number };

// The strip's items as laid out: each item's box and whether its label is cut, the strip's box
// and scroll widths, and the logo's right edge.
function strip_layout(page: Page) {
  return page.evaluate(() => {
    const nav = document.querySelector("nav[aria-label=Main]")!;
    const buttons = [...nav.querySelectorAll<HTMLElement>("[data-nav]")];
    const strip = buttons[0]!.parentElement!;
    const box = (element: Element): Box => {
      const { left, right, top } = element.getBoundingClientRect();
      return { left, right, top };
    };
    return {
      items: Object.fromEntries(
        buttons.map((button) => [
          button.dataset.nav!,
          { ...box(button), cut: button.scrollWidth > button.clientWidth },
        ]),
      ) as Record<string, Box & { cut: boolean }>,
      strip: { ...box(strip), scroll: strip.scrollWidth, client: strip.clientWidth },
      logo_right: box(nav.querySelector("img")!).right,
    };
  });
}

const unavailable = netns_unavailable_reason();
let server: RunningServer | undefined;
let app: TestApp | undefined;

describe.skipIf(unavailable !== null)("an administrator's window at 1100x720 and 800x600", () => {
  beforeAll(async () => {
    make_namespaces();
    server = await start_server(["--admin", "root"], [ip_program, "netns", "exec", app_ns]);
    app = await start_app({ netns: app_ns, settings: { updateCheck: false, lastAdapter: null } });
    const origin = server.origin;
    await app.context.route(`${BUILT_BACKEND}/**`, (route) =>
      route.continue({ url: origin + route.request().url().slice(BUILT_BACKEND.length) }),
    );
  });
  afterAll(async () => {
    await app?.close();
    await server?.stop();
    namespaces.remove_all();
  });

  test("the navigation strip fits with Admin, which arrives without moving Help and Settings", async () => {
    const page = app!.page;
    await page.setViewportSize(SIZES[1]!);
    await page.getByRole("heading", { name: "Capture", level: 1 }).waitFor();
    const before = await strip_layout(page);
    expect(before.items.admin).toBeUndefined();

    await create_account(page, "root");
    // The sign-in's event loads the account's role: the Admin item arrives.
    await page.locator('nav [data-nav="admin"]').waitFor();
    const after = await strip_layout(page);
    for (const id of ["help", "settings"]) {
      expect(Math.abs(after.items[id]!.left - before.items[id]!.left), id).toBeLessThan(0.5);
      expect(Math.abs(after.items[id]!.right - before.items[id]!.right), id).toBeLessThan(0.5);
    }

    for (const size of SIZES) {
      await page.setViewportSize(size);
      await expect.poll(() => page.evaluate(() => innerWidth)).toBe(size.width);
      const where = `${size.width}x${size.height}`;
      // Nothing to scroll sideways once the highlight has slid to the item's new place: every
      // item whole, inside the strip and clear of the logo.
      await expect
        .poll(async () => {
          const { strip } = await strip_layout(page);
          return strip.scroll - strip.client;
        })
        .toBeLessThanOrEqual(0);
      const layout = await strip_layout(page);
      for (const [id, item] of Object.entries(layout.items)) {
        expect(item.cut, `${id} at ${where}`).toBe(false);
        expect(item.left, `${id} at ${where}`).toBeGreaterThanOrEqual(layout.strip.left - 0.5);
        expect(item.right, `${id} at ${where}`).toBeLessThanOrEqual(layout.strip.right + 0.5);
        expect(item.left, `${id} at ${where}`).toBeGreaterThanOrEqual(layout.logo_right);
        // One line of items.
        expect(item.top, `${id} at ${where}`).toBe(layout.items.capture!.top);
      }
      await settled(page);
      await page.locator("nav[aria-label=Main]").screenshot({ path: join(screenshot_dir, `nav-admin-${where}.png`) });
    }
  });

  test("after a capture file and a scan, this computer is marked and not counted among the devices", async () => {
    const page = app!.page;
    await page.setViewportSize(SIZES[0]!);
    await page.locator('nav [data-nav="capture"]').click();
    await page.getByLabel("Capture file").setInputFiles({
      name: "local.pcap",
      mimeType: "application/vnd.tcpdump.pcap",
      buffer: local_traffic(),
    });
    await page.getByText("File: local.pcap · 12 packets").waitFor();

    await page.locator('nav [data-nav="devices"]').click();
    await page.getByRole("heading", { name: "Devices", level: 1 }).waitFor();
    await page.getByRole("button", { name: "Start scan" }).click();
    await expect.poll(() => page.getByText("Network: 10.77.0.0/30").count()).toBe(1);
    await expect
      .poll(() => page.getByRole("progressbar", { name: "Scan finished" }).count(), { timeout: 60000 })
      .toBe(1);
    // The scan finds this computer as well as the peer; only the peer is a device found.
    await expect.poll(() => page.getByText("Found 1 device. They are in the table below.").count()).toBe(1);

    const row = (address: string) => page.getByRole("row").filter({ has: page.getByText(address, { exact: true }) });
    for (const own of ["10.77.0.1", "fd77::1"]) {
      await expect.poll(() => row(own).getByText("This computer", { exact: true }).count()).toBe(1);
      // Its row keeps what makes it useful: its traffic, a name and Watch.
      expect(
        await row(own)
          .getByRole("textbox", { name: `Name for ${own}` })
          .count(),
      ).toBe(1);
      expect(
        await row(own)
          .getByRole("button", { name: `Watch traffic to and from ${own}` })
          .count(),
      ).toBe(1);
      expect(await row(own).getByRole("cell", { name: "6", exact: true }).count()).toBe(1);
    }
    for (const other of ["10.77.0.2", "fd77::2"]) {
      expect(await row(other).getByText("This computer", { exact: true }).count(), other).toBe(0);
    }
    expect(
      await page
        .getByText(
          "2 devices: 1 found by the scan, 1 seen only in captured traffic. This computer is marked in the table and not counted.",
        )
        .count(),
    ).toBe(1);

    for (const size of SIZES) {
      await page.setViewportSize(size);
      await expect.poll(() => page.evaluate(() => innerWidth)).toBe(size.width);
      // The table needs no sideways scrolling: every row's Watch button is in view.
      const sideways = await page.evaluate(() => {
        const box = document.querySelector("tr[data-this-computer]")!.closest("table")!.parentElement!;
        return box.scrollWidth - box.clientWidth;
      });
      expect(sideways, `${size.width}x${size.height}`).toBeLessThanOrEqual(0);
      // The table with this computer's rows in view, below the scan card.
      await row("fd77::1").scrollIntoViewIfNeeded();
      await settled(page);
      await app!.screenshot(`devices-admin-after-scan-${size.width}x${size.height}.png`);
    }
  });
});
