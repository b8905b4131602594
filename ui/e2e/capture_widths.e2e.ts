// The Capture view's tables and status at the window sizes users meet, from capture files made in
// the test: ports, protocols, sizes, times and addresses (long IPv6 ones beside long labels) show
// whole in both tables, and the status after a file over the read limit is read whole.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { app_per_test, bridge_path, type TestApp } from "./harness";
import { pcap_file, type UdpPacket } from "./pcap";

type Page = TestApp["page"];

const open_app = app_per_test();

const SIZES = [
  { width: 800, height: 600 },
  { width: 1100, height: 720 },
  { width: 1280, height: 720 },
  { width: 1920, height: 1080 },
] as const;

const HERE = "192.168.77.2";
const HERE_V6 = "fd00:77::2";
// Far addresses as the page writes them; the fourth is as long as an IPv6 address can be (39
// characters), and the operators' look-up knows 8.8.8.8.
const FAR = [
  "2001:4860:4860::8888",
  "2606:4700:4700::1111",
  "2a03:2880:f12c:183:face:b00c:0:25de",
  "2a00:1450:4001:c82b:abcd:ef01:2345:6789",
  "8.8.8.8",
  "203.0.113.250",
];
const LONG_LABEL = "Printer in the meeting room on the second floor, beside the kitchen";

function long_capture(): Buffer {
  const packets: UdpPacket[] = [];
  for (let i = 0; i < 60; i += 1) {
    const far = FAR[i % FAR.length]!;
    const here = far.includes(":") ? HERE_V6 : HERE;
    const out = i % 2 === 0;
    packets.push({
      src: out ? here : far,
      dst: out ? far : here,
      srcPort: out ? 50000 + i * 231 : 443 + i * 1000,
      dstPort: out ? 44300 + i : 65535 - i,
      time: 1_765_000_000 + i * 3600 + 0.5,
      payload: 1400,
    });
  }
  return pcap_file(packets);
}

// A file over the 32 MB the page reads: the same datagram again and again.
function huge_capture(bytes: number): Buffer {
  const one = pcap_file([
    { src: HERE, dst: "8.8.8.8", srcPort: 54321, dstPort: 53, time: 1_765_000_000, payload: 200 },
  ]);
  const record = one.subarray(24);
  const count = Math.ceil((bytes - 24) / record.length);
  const file = Buffer.alloc(24 + count * record.length);
  one.copy(file, 0, 0, 24);
  for (let i = 0; i < count; i += 1) record.copy(file, 24 + i * record.length);
  return file;
}

const city_tool = join(dirname(bridge_path), "larkspan-test-city-db");
let work: string;
let city_db: Uint8Array | undefined;

beforeAll(() => {
  work = mkdtempSync(join(tmpdir(), "larkspan-e2e-widths-"));
  // Countries, cities and operators when the test's look-up database can be made.
  if (existsSync(city_tool)) {
    const file = join(work, "city.mmdb");
    if (spawnSync(city_tool, [file]).status === 0) city_db = readFileSync(file);
  }
});
afterAll(() => rmSync(work, { recursive: true, force: true }));

async function open_capture(): Promise<TestApp> {
  const app = await open_app({
    settings: { updateCheck: false, lastAdapter: null },
    reduced_motion: true,
    files: {
      "ip-storage.json": FAR.map((address, index) => ({
        address,
        createdAt: 1_700_000_000_000,
        id: `e2e-${index}`,
        note: `${LONG_LABEL} (${index})`,
      })),
    },
    binary_files: city_db ? { "ipdb/city.mmdb": city_db } : {},
  });
  await app.page.getByRole("heading", { name: "Capture", level: 1 }).waitFor();
  await app.page.evaluate(() => document.fonts.ready);
  return app;
}

async function open_file(page: Page, name: string, buffer: Buffer): Promise<void> {
  // From a file: the browser reads it itself, which a 40 MB buffer handed over would not allow.
  const path = join(work, name);
  writeFileSync(path, buffer);
  await page.getByLabel("Capture file").setInputFiles(path);
  // A 32 MB read on a busy machine may take a while.
  await page.getByText(`File: ${name}`).waitFor({ timeout: 150_000 });
}

interface CutText {
  column: string;
  text: string;
  needed: number;
  room: number;
}

// The cells (and headings) of the named columns, in the rows inside the table's box, whose text
// is wider or taller than the room their cell gives it, or clipped by the box itself.
function cut_texts(page: Page, table: string, columns: readonly string[]): Promise<CutText[]> {
  return page.evaluate(
    ([name, wanted]) => {
      const element = document.querySelector(`table[aria-label="${name}"]`)!;
      const box = element.parentElement!.getBoundingClientRect();
      const headings = [...element.querySelectorAll("thead th")].map((th) =>
        th.textContent!.replace(/[↕▲▼]/g, "").trim(),
      );
      const indexes = wanted.map((column) => headings.indexOf(column));
      if (indexes.includes(-1)) throw new Error(`headings ${headings.join(", ")}`);
      const rows = [...element.querySelectorAll("tr")].filter((row) => {
        const { top, bottom } = row.getBoundingClientRect();
        return row.querySelector("th") !== null || (top >= box.top && bottom <= box.bottom);
      });
      const cut: CutText[] = [];
      for (const row of rows) {
        const cells = [...row.children] as HTMLElement[];
        indexes.forEach((index, at) => {
          const cell = cells[index];
          if (!cell || cell.textContent === "") return;
          const style = getComputedStyle(cell);
          const room_width = cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          const range = document.createRange();
          range.selectNodeContents(cell);
          const text = range.getBoundingClientRect();
          const own = cell.getBoundingClientRect();
          const clipped =
            text.left < Math.max(own.left, box.left) - 0.5 ||
            text.right > Math.min(own.right, box.right) + 0.5 ||
            text.top < own.top - 0.5 ||
            text.bottom > own.bottom + 0.5;
          const inner = [cell, ...cell.querySelectorAll<HTMLElement>("*")];
          const overflowing = inner.some((part) => part.scrollWidth > part.clientWidth + 0.5 && part.clientWidth > 0);
          if (clipped || overflowing || text.width > room_width + 0.5) {
            cut.push({ column: wanted[at]!, text: cell.textContent!, needed: text.width, room: room_width });
          }
        });
      }
      return cut;
    },
    [table, columns] as const,
  );
}

// A status line whose text goes past its own box or the window.
function status_cut(page: Page): Promise<{ text: string; whole: boolean }> {
  return page.evaluate(() => {
    const status = [...document.querySelectorAll<HTMLElement>('[data-view="capture"] [role="status"]')].find(
      (element) => element.offsetParent !== null && element.textContent !== "",
    )!;
    const range = document.createRange();
    range.selectNodeContents(status);
    const text = range.getBoundingClientRect();
    const own = status.getBoundingClientRect();
    const whole =
      status.scrollWidth <= status.clientWidth &&
      status.scrollHeight <= status.clientHeight + 0.5 &&
      text.right <= own.right + 0.5 &&
      text.bottom <= own.bottom + 0.5 &&
      text.right <= window.innerWidth;
    return { text: status.textContent!, whole };
  });
}

const TABLE_COLUMNS = [
  "Source IP",
  "Source port",
  "Destination IP",
  "Destination port",
  "Protocol",
  "Bytes",
  "Time",
] as const;
const LIST_COLUMNS = ["IP address", "Type", "Port", "In / out"] as const;

describe("the Capture view's tables and status at every window size", () => {
  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;

    test(`at ${at} ports, protocols, sizes, times, addresses and headings show whole`, async () => {
      const app = await open_capture();
      const { page } = app;
      await page.setViewportSize(size);
      await open_file(page, "long-addresses.pcap", long_capture());
      await page.getByRole("tab", { name: /Unfiltered IPs/ }).click();
      const list = page.locator("table[aria-label='IP list']");
      await list.locator(`tr[data-address="${FAR[2]}"]`).waitFor();
      await expect.poll(() => list.locator("tbody tr[data-address]").first().textContent()).toContain(LONG_LABEL);
      if (city_db) await expect.poll(() => list.textContent()).toContain("Google LLC");
      expect(await cut_texts(page, "IP list", LIST_COLUMNS)).toEqual([]);
      await app.screenshot(`capture-widths-ips-${at}.png`);

      await page.getByRole("button", { name: "Show traffic" }).click();
      await page.getByRole("tab", { name: /All Traffic/ }).click();
      const table = page.locator("table[aria-label='Captured packets']");
      await table.locator("tbody tr[data-row-id]").first().waitFor();
      expect(await cut_texts(page, "Captured packets", TABLE_COLUMNS)).toEqual([]);
      // The addresses' cells say how to copy them; the addresses themselves are in view.
      expect(
        await table.locator("tbody tr").first().locator("td").nth(1).locator("[title]").getAttribute("title"),
      ).toBe("Double-click to copy");
      await app.screenshot(`capture-widths-table-${at}.png`);

      // The content takes the window's width, less the view's margins.
      const table_box = (await table.locator("xpath=..").boundingBox())!;
      expect(table_box.width).toBeGreaterThan(size.width - 80);
    });

    test(`at ${at} the status after a 40 MB file says that only 32 MB was read`, async () => {
      const app = await open_capture();
      const { page } = app;
      await page.setViewportSize(size);
      await open_file(page, "huge.pcap", huge_capture(40 * 1024 * 1024));
      await page.getByRole("tab", { name: /Unfiltered IPs/ }).click();
      const in_list = await status_cut(page);
      expect(in_list.text).toMatch(/^Opened huge\.pcap: .* Only the first 32 MB of the file was read\.$/);
      expect(in_list.whole).toBe(true);
      await app.screenshot(`capture-widths-status-ips-${at}.png`);

      await page.getByRole("button", { name: "Show traffic" }).click();
      await page.locator("table[aria-label='Captured packets'] tbody tr[data-row-id]").first().waitFor();
      const in_table = await status_cut(page);
      expect(in_table).toEqual(in_list);
      await app.screenshot(`capture-widths-status-table-${at}.png`);
    });
  }
});
