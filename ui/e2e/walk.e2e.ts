// Every view as a user meets it: the faults of a walk through the window, each against the real
// native side (and, for the account views, the real sync server on loopback).
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { start_server, type RunningServer } from "../integration/server";
import { app_per_test, close_browser, start_app, type StartOptions, type TestApp } from "./harness";
import { pcap_file } from "./pcap";

const BUILT_BACKEND = "http://127.0.0.1:54321";

const open_app = app_per_test();
let app: TestApp | undefined;
let work: string | undefined;

async function open_view(label: string, heading: string, options: StartOptions = {}): Promise<TestApp> {
  app = await open_app(options);
  await show(app.page, label, heading);
  return app;
}

async function show(page: Page, label: string, heading: string): Promise<void> {
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: label, exact: true }).click();
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
}

function shown_view(page: Page) {
  return page.locator("[data-view]:not([hidden])");
}

// A capture file of UDP datagrams between the given addresses, one second apart.
function write_pcap(name: string, packets: [string, string][]): string {
  work ??= mkdtempSync(join(tmpdir(), "larkspan-walk-"));
  const path = join(work, name);
  writeFileSync(
    path,
    pcap_file(
      packets.map(([src, dst], index) => ({
        src,
        dst,
        srcPort: 40000 + index,
        dstPort: 5353,
        time: 1_700_000_000 + index,
        payload: 4,
      })),
    ),
  );
  return path;
}

async function open_file(page: Page, path: string, count: number): Promise<void> {
  await page.getByLabel("Capture file").setInputFiles(path);
  const name = path.slice(path.lastIndexOf("/") + 1);
  await expect.poll(() => shown_view(page).getByText(`File: ${name} · ${count} packets`).count()).toBe(1);
}

const LOCAL_TRAFFIC: [string, string][] = [
  ["192.168.60.20", "192.168.60.2"],
  ["192.168.60.2", "192.168.60.20"],
  ["192.168.60.20", "192.168.60.2"],
  ["fe80::1", "fe80::2"],
];

function remove_work(): void {
  if (work) rmSync(work, { recursive: true, force: true });
  work = undefined;
}

describe("a walk through every view", () => {
  afterAll(remove_work);

  test("the filter wizard adds text left in a box when the step is left, or stays with the box's message", async () => {
    const { page, read_json } = await open_view("Filters", "Filters");
    await page.getByRole("button", { name: "New filter" }).click();
    const dialog = page.getByRole("dialog", { name: "Create Packet Filter" });
    await dialog.getByLabel("Filter Name").fill("Resolver");
    // Text that cannot be added keeps the step open with the box's own message.
    await dialog.getByRole("textbox", { name: "IP / CIDR" }).fill("8.8.8.8/99");
    await dialog.getByRole("button", { name: "Next" }).click();
    await expect
      .poll(() => dialog.getByRole("textbox", { name: "IP / CIDR" }).getAttribute("aria-invalid"))
      .toBe("true");
    expect(await dialog.locator('[aria-current="step"]').textContent()).toContain("Match");

    await dialog.getByRole("textbox", { name: "IP / CIDR" }).fill("8.8.8.8");
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByRole("button", { name: "Back" }).click();
    await expect
      .poll(() => dialog.getByRole("list", { name: "IP / CIDR in this filter" }).textContent())
      .toBe("8.8.8.8×");
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByRole("button", { name: "Next" }).click();
    await expect.poll(() => dialog.getByText("address 8.8.8.8").count()).toBe(1);
    await dialog.getByRole("button", { name: "Save filter" }).click();
    await expect
      .poll(() => (read_json("filters.json") as { address: string }[] | undefined)?.[0]?.address)
      .toBe("8.8.8.8");
  });

  test("each view opens at its top, or where the user left it", async () => {
    app = await open_app();
    const { page } = app;
    await page.setViewportSize({ width: 800, height: 600 });
    await show(page, "Help", "Help");
    const area = page.locator("main");
    // While the view's entrance runs, its blocks sit lower and the area can scroll further than
    // it can once they settle; a position taken then is one the view no longer has.
    await area.evaluate((element) =>
      Promise.all(element.getAnimations({ subtree: true }).map((animation) => animation.finished)),
    );
    await area.evaluate((element) => element.scrollTo({ top: 600, behavior: "instant" }));
    await expect.poll(() => area.evaluate((element) => element.scrollTop)).toBeGreaterThan(300);
    const help_position = await area.evaluate((element) => element.scrollTop);
    await show(page, "Settings", "Settings");
    expect(await area.evaluate((element) => element.scrollTop)).toBe(0);
    await show(page, "Help", "Help");
    expect(await area.evaluate((element) => element.scrollTop)).toBe(help_position);
  });

  test("the Hotspot view without PowerShell says so once, offers what works and keeps each action's result", async () => {
    const { page } = await open_view("Hotspot", "Hotspot");
    const view = shown_view(page);
    await expect.poll(() => view.getByText(/cannot run the hotspot/).count()).toBe(1);
    await expect.poll(() => view.getByRole("alert").count()).toBe(0);
    for (const name of ["Start Hotspot", "Share internet", "Reset", "Disable Sharing"]) {
      expect(await view.getByRole("button", { name, exact: true }).count()).toBe(0);
    }

    await page.getByLabel("Hotspot name (SSID)").fill("Console Wi-Fi");
    await page.getByLabel("Password (WPA2)").fill("short");
    await view.getByRole("button", { name: "Save", exact: true }).click();
    await expect
      .poll(() => view.getByRole("alert").allTextContents())
      .toEqual(["The password must be 8 to 63 characters."]);
    // The refresh after the action has run and changed nothing of it.
    await page.waitForTimeout(1500);
    expect(await view.getByRole("alert").allTextContents()).toEqual(["The password must be 8 to 63 characters."]);

    await page.getByLabel("Password (WPA2)").fill("console-pass");
    await view.getByRole("button", { name: "Save", exact: true }).click();
    await expect.poll(() => view.getByRole("status").first().textContent()).toBe("Saved.");
    await page.waitForTimeout(1500);
    expect(await view.getByRole("status").first().textContent()).toBe("Saved.");
    expect(await view.getByText("No name saved").count()).toBe(0);
    expect(await view.getByText("Console Wi-Fi", { exact: true }).count()).toBe(1);
  });

  test("a label on a row between two local addresses goes to the address the user picks", async () => {
    const { page, read_json } = await open_view("Capture", "Capture");
    await open_file(page, write_pcap("local.pcap", LOCAL_TRAFFIC), LOCAL_TRAFFIC.length);
    await shown_view(page).getByRole("button", { name: "Show traffic" }).click();
    await shown_view(page)
      .getByRole("tab", { name: /^All Traffic/ })
      .click();
    const first = page.getByRole("table", { name: "Captured packets" }).getByRole("row").nth(1);
    await first.getByRole("button", { name: "+ Add label" }).click();
    const choice = first.getByRole("group", { name: "Label which address" });
    await choice.getByRole("button", { name: "192.168.60.20", exact: true }).click();
    await first.getByRole("textbox", { name: "Label" }).fill("NAS");
    await first.getByRole("textbox", { name: "Label" }).press("Enter");
    await expect
      .poll(() =>
        (read_json("ip-storage.json") as { address: string; note: string }[] | undefined)?.map((e) => [
          e.address,
          e.note,
        ]),
      )
      .toEqual([["192.168.60.20", "NAS"]]);
    await expect.poll(() => first.getByRole("button", { name: "NAS · 192.168.60.20" }).count()).toBe(1);
  });

  test("Copy table puts CRLF line ends on the clipboard", async () => {
    const { page, context } = await open_view("Capture", "Capture");
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await open_file(page, write_pcap("copy.pcap", LOCAL_TRAFFIC), LOCAL_TRAFFIC.length);
    await shown_view(page).getByRole("button", { name: "Show traffic" }).click();
    await shown_view(page)
      .getByRole("tab", { name: /^All Traffic/ })
      .click();
    await shown_view(page).getByRole("button", { name: "Copy table" }).click();
    await expect.poll(() => shown_view(page).getByText("Copied 4 rows.").count()).toBe(1);
    const text = await page.evaluate(() => navigator.clipboard.readText());
    expect(text.split("\r\n")).toHaveLength(LOCAL_TRAFFIC.length + 2);
    expect(text.endsWith("\r\n")).toBe(true);
    expect(text.replaceAll("\r\n", "")).not.toContain("\n");
  });

  test("Devices counts what its table shows, marks where each row comes from and fits 800x600", async () => {
    const { page } = await open_view("Capture", "Capture");
    await open_file(page, write_pcap("devices.pcap", LOCAL_TRAFFIC), LOCAL_TRAFFIC.length);
    await page.setViewportSize({ width: 800, height: 600 });
    await show(page, "Devices", "Devices");
    const view = shown_view(page);
    await expect
      .poll(() => view.getByText("4 devices: 0 found by the scan, 4 seen only in captured traffic.").count())
      .toBe(1);
    await expect.poll(() => view.getByRole("row").count()).toBe(5);
    expect(await view.getByText("seen in traffic · link-local").count()).toBe(2);
    const name = view.getByRole("textbox", { name: "Name for fe80::1" });
    expect((await name.boundingBox())!.width).toBeGreaterThanOrEqual(100);
    const watch = (await view.getByRole("button", { name: "Watch traffic to and from fe80::1" }).boundingBox())!;
    expect(watch.x + watch.width).toBeLessThanOrEqual(800);
  });

  test("the converted databases answer for IPv4-mapped IPv6 addresses", async () => {
    const { page } = await open_view("Capture", "Capture");
    const answer = await page.evaluate(async () => {
      const reply = await fetch("/ipc/geo_lookup", {
        method: "POST",
        body: JSON.stringify({ ips: ["8.8.8.8", "::ffff:8.8.8.8"] }),
      });
      return reply.json();
    });
    expect(answer["::ffff:8.8.8.8"]).toEqual(answer["8.8.8.8"]);
    expect(answer["8.8.8.8"]).toBeDefined();
  });

  test("the stylesheet the first paint waits for holds no images; a flag is fetched when a badge shows it", async () => {
    const { page } = await open_view("Capture", "Capture");
    const styles = await page.evaluate(() =>
      [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules].map((rule) => rule.cssText)).join("\n"),
    );
    expect(styles).toContain(".fi-us");
    expect(styles.match(/url\("?data:image/g) ?? []).toEqual([]);
    // No badge shows a square flag, so their rules (and images) are not shipped.
    expect(styles.match(/\.fis\b/g) ?? []).toEqual([]);
    const fetched_images = () =>
      page.evaluate(() =>
        performance
          .getEntriesByType("resource")
          .map((entry) => new URL(entry.name).pathname)
          .filter((path) => path.endsWith(".svg")),
      );
    const before = await fetched_images();

    await open_file(
      page,
      write_pcap("flags.pcap", [
        ...Array<[string, string]>(3).fill(["192.168.60.2", "8.8.8.8"]),
        ...Array<[string, string]>(3).fill(["8.8.8.8", "192.168.60.2"]),
      ]),
      6,
    );
    const badge = page.getByRole("table", { name: "IP list" }).locator('[data-address="8.8.8.8"] .fi-us');
    await badge.waitFor();
    const flag = await badge.evaluate(async (element) => {
      const url = /^url\("(.*)"\)$/.exec(getComputedStyle(element).backgroundImage)?.[1] ?? "";
      const image = new Image();
      image.src = url;
      await image.decode();
      const reply = await fetch(url);
      return { path: new URL(url).pathname, type: reply.headers.get("content-type"), width: image.naturalWidth };
    });
    expect(flag.type).toBe("image/svg+xml");
    expect(flag.width).toBeGreaterThan(0);
    expect(before).not.toContain(flag.path);
    await expect.poll(fetched_images).toContain(flag.path);
  });

  test("IP Storage shows a stored value that turned invalid as empty and never saves the old list back", async () => {
    const entry = { id: "old-1", address: "10.1.1.1", note: "old router", createdAt: 1_700_000_000_000 };
    const { page, read_json } = await open_view("IP Storage", "IP Storage", { files: { "ip-storage.json": [entry] } });
    const view = shown_view(page);
    await expect.poll(() => view.getByText("old router").count()).toBe(1);
    await page.evaluate(async () => {
      await fetch("/ipc/save_store", {
        method: "POST",
        body: JSON.stringify({ name: "ip-storage", value: { broken: true } }),
      });
      window.dispatchEvent(new Event("ip-storage-changed"));
    });
    await expect.poll(() => view.getByText("old router").count()).toBe(0);
    await view.getByRole("button", { name: "Add address" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Add address" });
    await dialog.getByLabel("Address").fill("10.2.2.2");
    await dialog.getByRole("button", { name: "Save" }).click();
    await expect
      .poll(() => (read_json("ip-storage.json") as { address: string }[]).map((kept) => kept.address))
      .toEqual(["10.2.2.2"]);
  });
});

// What a box of the page looks like: its place and size.
async function box_of(locator: Locator): Promise<{ x: number; y: number; width: number; height: number }> {
  const box = await locator.boundingBox();
  if (!box) throw new Error("not shown");
  return box;
}

// Waits until the element's animations (a dialog's entrance) have ended.
async function settled(locator: Locator): Promise<void> {
  await locator.evaluate((element) =>
    Promise.all(element.getAnimations({ subtree: true }).map((animation) => animation.finished)),
  );
}

// The texts cut off with an ellipsis inside `root` that no title beside them gives in full.
function texts_cut_without_title(root: Locator): Promise<string[]> {
  return root.evaluate((element) =>
    [...element.querySelectorAll<HTMLElement>("*")]
      .filter((cut) => getComputedStyle(cut).textOverflow === "ellipsis" && cut.scrollWidth > cut.clientWidth)
      .filter((cut) => !(cut.closest<HTMLElement>("[title]")?.title ?? "").includes(cut.textContent ?? ""))
      .map((cut) => cut.textContent ?? ""),
  );
}

describe("the page holds still", () => {
  afterAll(remove_work);

  test("the filter wizard keeps its size on every step, so Next stays under the pointer", async () => {
    const { page } = await open_view("Filters", "Filters");
    for (const size of [
      { width: 1100, height: 720 },
      { width: 800, height: 600 },
    ]) {
      await page.setViewportSize(size);
      await page.getByRole("button", { name: "New filter" }).click();
      const dialog = page.getByRole("dialog", { name: "Create Packet Filter" });
      await dialog.getByLabel("Filter Name").fill("Still");
      await settled(dialog);
      const next = dialog.getByRole("button", { name: "Next" });
      // Measured with the pointer away, as a button lifts a little on hover.
      const measure = async (button: Locator) => {
        await page.mouse.move(0, 0);
        await settled(dialog);
        return box_of(button);
      };
      const first = await measure(next);
      await next.click();
      await dialog.getByRole("button", { name: "Back" }).waitFor();
      expect(await measure(next)).toEqual(first);
      await next.click();
      // Save filter takes Next's place: the pointer that pressed Next is over it.
      const save = await measure(dialog.getByRole("button", { name: "Save filter" }));
      const [x, y] = [first.x + first.width / 2, first.y + first.height / 2];
      expect(x > save.x && x < save.x + save.width && y > save.y && y < save.y + save.height).toBe(true);
      await dialog.getByRole("button", { name: "Back" }).click();
      await dialog.getByRole("button", { name: "Back" }).click();
      expect(await measure(next)).toEqual(first);
      await dialog.getByRole("button", { name: "Cancel" }).click();
    }
  });

  test("step 2 of the filter wizard draws its choices with the kit's control", async () => {
    const { page } = await open_view("Filters", "Filters");
    await page.getByRole("button", { name: "New filter" }).click();
    const dialog = page.getByRole("dialog", { name: "Create Packet Filter" });
    await dialog.getByLabel("Filter Name").fill("Kit");
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByLabel("Hide matches").check();
    // The browser's own radio button is not drawn; what shows at its place is the kit's filled mark.
    const drawn = await dialog.getByLabel("Hide matches").evaluate((input) => {
      const box = input.getBoundingClientRect();
      const shown = document
        .elementsFromPoint(box.x + box.width / 2, box.y + box.height / 2)
        .filter((element) => element !== input && getComputedStyle(element).opacity !== "0");
      return {
        native_opacity: getComputedStyle(input).opacity,
        kit_fill: shown.some((element) => getComputedStyle(element).backgroundImage.includes("gradient")),
      };
    });
    expect(drawn).toEqual({ native_opacity: "0", kit_fill: true });
    await dialog.getByRole("button", { name: "Next" }).click();
    await expect.poll(() => dialog.getByText("Hide", { exact: true }).count()).toBe(1);
  });

  test("a status line shows over the view without pushing it down and goes by itself", async () => {
    const { page } = await open_view("Filters", "Filters");
    await page.getByRole("button", { name: "New filter" }).click();
    const dialog = page.getByRole("dialog", { name: "Create Packet Filter" });
    await dialog.getByLabel("Filter Name").fill("Quiet");
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByRole("button", { name: "Save filter" }).click();
    const status = page.getByRole("status").filter({ hasText: "Saved “Quiet”." });
    await expect.poll(() => status.count()).toBe(1);
    await expect.poll(() => status.count(), { timeout: 15_000 }).toBe(0);
    const row = shown_view(page).getByRole("listitem").filter({ hasText: "Quiet" });
    const before = await box_of(row);
    await row.getByRole("switch").click();
    await expect.poll(() => page.getByRole("status").filter({ hasText: "Quiet is now on." }).count()).toBe(1);
    expect(await box_of(row)).toEqual(before);
  });

  test("no view moves sideways when its scroll bar comes, and empty views need no scroll bar", async () => {
    app = await open_app({ scrollbars: true });
    const { page } = app;
    const area = page.locator("main");
    const widths: Record<string, number> = {};
    for (const [label, heading] of [
      ["Filters", "Filters"],
      ["Devices", "Devices"],
      ["IP Storage", "IP Storage"],
      ["VPN", "VPN"],
      ["Settings", "Settings"],
    ]) {
      await show(page, label, heading);
      const measured = await area.evaluate((element) => ({
        width: element.clientWidth,
        overflow: element.scrollHeight - element.clientHeight,
      }));
      widths[label] = measured.width;
      // Settings is long; the others show their empty state.
      if (label !== "Settings") expect({ label, overflow: measured.overflow }).toEqual({ label, overflow: 0 });
    }
    expect(new Set(Object.values(widths)).size).toBe(1);
  });

  test("the packet table's header row takes its colour from the design tokens", async () => {
    const { page } = await open_view("Capture", "Capture");
    await open_file(page, write_pcap("token.pcap", LOCAL_TRAFFIC), LOCAL_TRAFFIC.length);
    await shown_view(page).getByRole("button", { name: "Show traffic" }).click();
    await shown_view(page)
      .getByRole("tab", { name: /^All Traffic/ })
      .click();
    const header = page.getByRole("table", { name: "Captured packets" }).getByRole("columnheader").first();
    const [shown, token] = await header.evaluate((cell) => {
      const probe = document.createElement("div");
      probe.style.background = "var(--color-table-head)";
      document.body.append(probe);
      const colour = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return [getComputedStyle(cell).backgroundColor, colour];
    });
    expect(token).not.toBe("rgba(0, 0, 0, 0)");
    expect(shown).toBe(token);
  });

  test("the Devices name fields are the kit's text field, like IP Storage's search box", async () => {
    const { page } = await open_view("Capture", "Capture");
    await open_file(page, write_pcap("names.pcap", LOCAL_TRAFFIC), LOCAL_TRAFFIC.length);
    const look = (field: Locator) =>
      field.evaluate((input) => {
        const style = getComputedStyle(input);
        return [style.height, style.borderRadius, style.backgroundColor, style.borderColor, style.fontSize];
      });
    await show(page, "IP Storage", "IP Storage");
    const kit = await look(shown_view(page).getByRole("textbox", { name: "Search" }));
    await show(page, "Devices", "Devices");
    const name = shown_view(page).getByRole("textbox", { name: "Name for 192.168.60.20" });
    expect(await look(name)).toEqual(kit);
    await name.fill("Printer");
    await name.press("Enter");
    await expect.poll(() => name.inputValue()).toBe("Printer");
  });

  test("a text cut short shows in full on hover: tunnel names, choices, the IP list's labels, Type and Country, the packet table's labels", async () => {
    const long_label = "The resolver everyone in the house uses, set up by hand";
    const { page } = await open_view("Capture", "Capture", {
      files: {
        "ip-storage.json": [{ id: "dns-1", address: "8.8.8.8", note: long_label, createdAt: 1_700_000_000_000 }],
      },
    });
    await page.setViewportSize({ width: 800, height: 600 });
    await open_file(
      page,
      write_pcap("hover.pcap", [
        ...Array<[string, string]>(3).fill(["192.168.60.2", "8.8.8.8"]),
        ...Array<[string, string]>(3).fill(["8.8.8.8", "192.168.60.2"]),
      ]),
      6,
    );
    const list = page.getByRole("table", { name: "IP list" });
    const row = list.locator('[data-address="8.8.8.8"]');
    const label = row.getByRole("button", { name: long_label });
    await expect.poll(() => label.count()).toBe(1);
    const title_over = (locator: Locator) =>
      locator.evaluate((element) => element.closest<HTMLElement>("[title]")?.title ?? "");
    expect(await title_over(label)).toBe(long_label);
    expect(await title_over(row.getByText("UDP", { exact: true }))).toBe("UDP");
    expect(await title_over(row.getByText("United States", { exact: true }))).toBe("United States");
    // The adapter's name in its choice box: whichever adapter this machine offers (its names
    // differ from machine to machine), never the box's text for no adapter.
    const adapter = shown_view(page)
      .getByRole("combobox", { name: /^Network adapter/ })
      .locator("[title]")
      .first();
    const adapter_text = (await adapter.textContent()) ?? "";
    expect(adapter_text).toMatch(/\S/);
    expect(adapter_text).not.toBe("No adapters found");
    expect(await title_over(adapter)).toBe(adapter_text);
    // In the packet table the label's own text shows it; the button's title says what a click does.
    await shown_view(page).getByRole("button", { name: "Show traffic" }).click();
    await shown_view(page)
      .getByRole("tab", { name: /^All Traffic/ })
      .click();
    const packet_label = page.getByRole("table", { name: "Captured packets" }).getByText(long_label).first();
    expect(await title_over(packet_label)).toBe(long_label);

    await show(page, "VPN", "VPN");
    const name = "a-tunnel-name-that-fills-the-row";
    const key = () => randomBytes(32).toString("base64");
    await page.getByTestId("tunnel-file").setInputFiles({
      name: `${name}.conf`,
      mimeType: "text/plain",
      buffer: Buffer.from(
        `[Interface]\nPrivateKey = ${key()}\nAddress = 10.99.0.1/32\n\n[Peer]\nPublicKey = ${key()}\nAllowedIPs = 10.99.0.2/32\n`,
      ),
    });
    const tunnels = shown_view(page).getByRole("button", { name: `${name} inactive` });
    await tunnels.waitFor();
    expect(await tunnels.getByText(name).getAttribute("title")).toBe(name);
    expect(await texts_cut_without_title(shown_view(page))).toEqual([]);
  });
});

describe("the account views with the sync server", () => {
  let server: RunningServer;
  beforeAll(async () => {
    server = await start_server(["--admin", "root"]);
  });
  afterAll(async () => {
    await app?.close();
    app = undefined;
    await close_browser();
    await server?.stop();
  });

  test("the highlight follows the Admin item; the Admin page has its heading, reloads when shown and keeps its own account", async () => {
    app = await start_app();
    const { page } = app;
    await app.context.route(`${BUILT_BACKEND}/**`, (route) =>
      route.continue({ url: server.origin + route.request().url().slice(BUILT_BACKEND.length) }),
    );
    await show(page, "Settings", "Settings");
    const account = page.locator(".card", { has: page.getByRole("heading", { name: "Account sync (optional)" }) });
    await account.getByRole("button", { name: "Create account" }).click();
    await account.getByLabel("Username").fill("root");
    await account.getByLabel("Email").fill("root@example.org");
    await account.getByLabel("Password", { exact: true }).fill("correct horse");
    await account.getByLabel("Confirm password").fill("correct horse");
    await account.getByRole("button", { name: "Create account" }).click();
    await account.getByText("Signed in as").waitFor();
    await page.locator('nav [data-nav="admin"]').waitFor();

    // The highlight sits under Settings, which the Admin item's arrival moved.
    const settings = page.locator('nav [data-nav="settings"]');
    const highlight = page.locator("nav span[aria-hidden=true].absolute");
    await expect
      .poll(async () => {
        const item = await settings.evaluate((element: HTMLElement) => element.offsetLeft);
        const shown = await highlight.evaluate((element: HTMLElement) => element.style.translate);
        return shown === `${item}px 0px` || shown === `${item}px 0` || shown === `${item}px`;
      })
      .toBe(true);

    await show(page, "Admin", "Admin");
    const everything = page.locator(".card", { has: page.getByRole("heading", { name: "Everything shared" }) });
    await expect.poll(() => everything.getByText("Nobody has shared anything.").count()).toBe(1);
    const own = page.locator(".card", { has: page.getByRole("heading", { name: "Accounts" }) }).getByRole("listitem");
    await expect.poll(() => own.count()).toBe(1);
    // The signed-in account is read from the stored session beside the list, so its row may be
    // drawn a moment before it is known as the admin's own.
    await expect.poll(() => own.getByRole("button", { name: "Disable" }).isDisabled()).toBe(true);

    // Something shared after the page was first shown is there when it is shown again.
    await show(page, "Filters", "Filters");
    await page.getByRole("button", { name: "New filter" }).click();
    const wizard = page.getByRole("dialog");
    await wizard.getByLabel("Filter Name").fill("Shared one");
    await wizard.getByRole("button", { name: "Next" }).click();
    await wizard.getByRole("button", { name: "Next" }).click();
    await wizard.getByRole("button", { name: "Save filter" }).click();
    await wizard.waitFor({ state: "detached" });
    // The sharing card lists what it loaded when it opened; a new page load opens it again.
    await page.reload();
    await page.locator('nav [data-nav="admin"]').waitFor();
    await show(page, "Admin", "Admin");
    await expect.poll(() => everything.getByText("Nobody has shared anything.").count()).toBe(1);
    await show(page, "Settings", "Settings");
    const sharing = page.locator(".card", { has: page.getByRole("heading", { name: "Share with other accounts" }) });
    await sharing
      .getByRole("listitem")
      .filter({ hasText: "Filter · Shared one" })
      .getByRole("button", { name: "Share" })
      .click();
    await expect
      .poll(() => sharing.getByRole("status").textContent())
      .toBe("Shared one is now shared with every account.");
    await show(page, "Admin", "Admin");
    await expect
      .poll(() => everything.getByRole("listitem").allTextContents())
      .toEqual(["Filter · Shared one by rootRemove"]);
  });
});
