// The Capture view with thousands of rows, from a capture file made in the test: only the rows
// in view are in the page, the view fits the window with its header rows fixed, and the menus
// open inside the window on the strong surface.
import { describe, expect, test } from "vitest";
import { app_per_test, type TestApp } from "./harness";
import { busy_capture } from "./pcap";

const open_app = app_per_test();
let app: TestApp | undefined;

type Page = TestApp["page"];

const PACKETS = 5000;
const ADDRESSES = 1000;

async function open_busy_file(size: { width: number; height: number }): Promise<Page> {
  app = await open_app({ settings: { updateCheck: false, lastAdapter: null }, reduced_motion: true });
  const { page } = app;
  await page.setViewportSize(size);
  await page.getByRole("heading", { name: "Capture", level: 1 }).waitFor();
  await page.getByLabel("Capture file").setInputFiles({
    name: "busy.pcap",
    mimeType: "application/vnd.tcpdump.pcap",
    buffer: busy_capture(PACKETS, ADDRESSES),
  });
  await page.getByText(`File: busy.pcap · ${PACKETS.toLocaleString("en-US")} packets`).waitFor();
  await page.getByRole("tab", { name: /Unfiltered IPs/ }).click();
  await page.locator("table[aria-label='IP list'] tbody tr[data-address]").first().waitFor();
  return page;
}

async function show_traffic(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Show traffic" }).click();
  await page.getByRole("tab", { name: /All Traffic/ }).click();
  await page.locator("table[aria-label='Captured packets'] tbody tr[data-row-id]").first().waitFor();
}

const LISTS = [
  { name: "IP list", rows: "tbody tr[data-address]" },
  { name: "Captured packets", rows: "tbody tr[data-row-id]" },
] as const;

// The table's scrolling box, its header row and the rows that lie wholly inside the box.
function table_geometry(page: Page, name: string, rows: string) {
  return page.evaluate(
    ([table_name, row_selector]) => {
      const table = document.querySelector(`table[aria-label="${table_name}"]`)!;
      const box = table.parentElement!;
      const frame = box.getBoundingClientRect();
      const header = table.querySelector("thead th")!.getBoundingClientRect();
      const drawn = [...table.querySelectorAll(row_selector)];
      const in_view = drawn.filter((row) => {
        const { top, bottom } = row.getBoundingClientRect();
        return top >= frame.top + header.height - 1 && bottom <= frame.bottom + 1 && bottom <= window.innerHeight;
      });
      return {
        all_tr: table.querySelectorAll("tr").length,
        in_view: in_view.length,
        box: { top: frame.top, bottom: frame.bottom, scroll_height: box.scrollHeight },
        header: { top: header.top, bottom: header.bottom },
      };
    },
    [name, rows] as const,
  );
}

function scroll_table(page: Page, name: string, to: number | "end") {
  return page.evaluate(
    ([table_name, offset]) => {
      const box = document.querySelector(`table[aria-label="${table_name}"]`)!.parentElement!;
      box.scrollTop = offset === "end" ? box.scrollHeight : offset;
    },
    [name, to] as const,
  );
}

function main_scroll(page: Page) {
  return page.evaluate(() => {
    const main = document.querySelector("main")!;
    return { scroll: main.scrollHeight, client: main.clientHeight };
  });
}

describe("the Capture view at scale", () => {
  test("5,000 rows leave only the rows in view in the page, in both tables, scrolled or not", async () => {
    const page = await open_busy_file({ width: 1100, height: 720 });
    for (const list of LISTS) {
      if (list.name === "Captured packets") await show_traffic(page);
      const top = await table_geometry(page, list.name, list.rows);
      expect(top.all_tr).toBeLessThanOrEqual(300);
      expect(top.in_view).toBeGreaterThan(0);
      await scroll_table(page, list.name, "end");
      await expect
        .poll(async () => {
          const rows = page.locator(`table[aria-label="${list.name}"] ${list.rows}`);
          return (await rows.count()) > 0 && (await rows.last().isVisible());
        })
        .toBe(true);
      expect((await table_geometry(page, list.name, list.rows)).all_tr).toBeLessThanOrEqual(300);
    }
    // The last arrival is drawn at the bottom of the packet table.
    expect(await page.locator("table[aria-label='Captured packets'] tr[data-row-id]").last().textContent()).toContain(
      "443",
    );
  });

  test("the header row stays in view after scrolling either table", async () => {
    const page = await open_busy_file({ width: 1100, height: 720 });
    for (const list of LISTS) {
      if (list.name === "Captured packets") await show_traffic(page);
      await scroll_table(page, list.name, 3000);
      await page.waitForFunction(
        (name) => document.querySelector(`table[aria-label="${name}"]`)!.parentElement!.scrollTop >= 3000,
        list.name,
      );
      // The rows at the new offset are drawn on the next frame.
      await expect.poll(async () => (await table_geometry(page, list.name, list.rows)).in_view).toBeGreaterThan(0);
      const geometry = await table_geometry(page, list.name, list.rows);
      expect(geometry.header.top).toBeGreaterThanOrEqual(geometry.box.top - 1);
      expect(geometry.header.bottom).toBeLessThanOrEqual(geometry.box.top + 60);
      expect(geometry.header.top).toBeGreaterThanOrEqual(0);
    }
  });

  // A live capture grows the table on every poll. Where the table's own box spans every row, each
  // poll lays it out again and repaints all of it that is in view; its box holds only the rows
  // drawn, and the scroll range, which comes from elsewhere, puts each row where a full table would.
  test("the packet table's box holds only the rows drawn, each at its place in the scroll range", async () => {
    const page = await open_busy_file({ width: 1100, height: 720 });
    await show_traffic(page);
    for (const offset of [0, 3000, "end"] as const) {
      await scroll_table(page, "Captured packets", offset);
      await expect
        .poll(() => table_geometry(page, "Captured packets", "tbody tr[data-row-id]").then((g) => g.in_view))
        .toBeGreaterThan(0);
      const placed = await page.evaluate(() => {
        const table = document.querySelector("table[aria-label='Captured packets']")!;
        const box = table.parentElement!;
        const content_top = box.getBoundingClientRect().top + box.clientTop - box.scrollTop;
        // In arrival order a row's id is its place in the table, counted from 1.
        const rows = [...table.querySelectorAll("tbody tr[data-row-id]")].map((row) => {
          const { top, bottom } = row.getBoundingClientRect();
          return {
            index: Number(row.getAttribute("data-row-id")) - 1,
            top: top - content_top,
            bottom: bottom - content_top,
          };
        });
        return {
          table_height: table.getBoundingClientRect().height,
          header: table.querySelector("thead tr")!.getBoundingClientRect().height,
          scroll_height: box.scrollHeight,
          rows,
        };
      });
      expect(placed.table_height).toBeLessThanOrEqual(placed.header + placed.rows.length * 30 + 2);
      for (const row of placed.rows)
        expect(Math.abs(row.top - (placed.header + row.index * 30))).toBeLessThanOrEqual(1);
      if (offset === "end") {
        const last = placed.rows.at(-1)!;
        expect(last.index).toBe(PACKETS - 1);
        expect(Math.abs(placed.scroll_height - last.bottom)).toBeLessThanOrEqual(1);
      }
    }
  });

  // At the default size 12 rows of either list are in view; at 800x600 six, with the addresses,
  // times and countries whole.
  test.each([
    { width: 1100, height: 720, rows: 12 },
    { width: 800, height: 600, rows: 6 },
  ])("at $width x $height the main area does not scroll and $rows rows are in view", async (size) => {
    const page = await open_busy_file(size);
    await expect
      .poll(() => page.locator("table[aria-label='IP list'] td", { hasText: "United States" }).count(), {
        timeout: 20000,
      })
      .toBeGreaterThan(0);
    for (const list of LISTS) {
      if (list.name === "Captured packets") await show_traffic(page);
      const main = await main_scroll(page);
      expect(main.scroll).toBeLessThanOrEqual(main.client);
      const geometry = await table_geometry(page, list.name, list.rows);
      await app!.screenshot(
        `capture-scale-${size.width}x${size.height}-${list.name === "IP list" ? "ips" : "packets"}.png`,
      );
      expect(geometry.in_view).toBeGreaterThanOrEqual(size.rows);
      expect(geometry.box.bottom).toBeLessThanOrEqual(size.height);
      const cut = await page.evaluate(
        ([table_name, wanted]) => {
          const table = document.querySelector(`table[aria-label="${table_name}"]`)!;
          const labels = [...table.querySelectorAll("thead th")].map((th) =>
            th.textContent!.replace(/[▲▼↕]/g, "").trim(),
          );
          const columns = wanted.map((name) => labels.indexOf(name));
          const cut_cells: string[] = [];
          for (const row of table.querySelectorAll("tbody tr[data-address], tbody tr[data-row-id]")) {
            for (const index of columns) {
              const cell = row.children[index] as HTMLElement | undefined;
              if (!cell) continue;
              for (const part of [cell, ...cell.querySelectorAll<HTMLElement>("span")]) {
                if (part.scrollWidth > part.clientWidth + 1) {
                  cut_cells.push(`${labels[index]}: ${cell.textContent} ${part.scrollWidth}>${part.clientWidth}`);
                }
              }
            }
          }
          return { columns, cut_cells };
        },
        [
          list.name,
          // Country gives its room to the addresses first where the window is narrow, so only the
          // values that must never be cut are checked here (capture_widths checks the rest).
          list.name === "IP list" ? ["IP address"] : ["Source IP", "Destination IP", "Time"],
        ] as const,
      );
      expect(cut.columns.every((index) => index >= 0)).toBe(true);
      expect(cut.cut_cells).toEqual([]);
    }
  });

  test("the context menu and the Columns menu open inside the window on an opaque surface", async () => {
    const page = await open_busy_file({ width: 800, height: 600 });
    const surface = (selector: string) =>
      page.locator(selector).evaluate((menu) => {
        const style = getComputedStyle(menu);
        const alpha = /rgba?\(([^)]*)\)/.exec(style.backgroundColor)![1]!.split(",").map(Number)[3] ?? 1;
        const { left, right, top, bottom } = menu.getBoundingClientRect();
        return { alpha, blur: style.backdropFilter, left, right, top, bottom };
      });
    const inside = (box: { left: number; right: number; top: number; bottom: number }) => {
      expect(box.left).toBeGreaterThanOrEqual(0);
      expect(box.top).toBeGreaterThanOrEqual(0);
      expect(box.right).toBeLessThanOrEqual(800);
      expect(box.bottom).toBeLessThanOrEqual(600);
    };

    // Opened on the lowest whole row: at the pointer, moved up only as far as the window needs.
    const rows = page.locator("table[aria-label='IP list'] tbody tr[data-address]");
    const frame = await table_geometry(page, "IP list", "tbody tr[data-address]");
    let lowest = rows.first();
    for (const row of await rows.all()) {
      const box = (await row.boundingBox())!;
      if (box.y + box.height <= frame.box.bottom) lowest = row;
    }
    const row_box = (await lowest.boundingBox())!;
    const click = { x: row_box.x + 300, y: row_box.y + row_box.height / 2 };
    await page.mouse.click(click.x, click.y, { button: "right" });
    await page.getByRole("menu").waitFor();
    const menu = await surface("[role=menu]");
    inside(menu);
    expect(menu.alpha).toBeGreaterThanOrEqual(0.8);
    expect(menu.blur).toContain("blur");
    // The menu touches the clicked point: it opens there, or ends there when there is no room below.
    expect(menu.top <= click.y + 1 && menu.bottom >= click.y - 1).toBe(true);
    expect(Math.abs(menu.left - click.x)).toBeLessThanOrEqual(2);
    await page.keyboard.press("Escape");

    await show_traffic(page);
    await page.getByRole("button", { name: "Columns" }).click();
    await page.getByText("Visible columns").waitFor();
    const columns = await surface("xpath=//p[normalize-space()='Visible columns']/..");
    inside(columns);
    expect(columns.alpha).toBeGreaterThanOrEqual(0.8);
    expect(columns.blur).toContain("blur");
    // Every switch can be reached.
    await page.getByRole("switch", { name: "Show Time" }).scrollIntoViewIfNeeded();
    const last_switch = (await page.getByRole("switch", { name: "Show Time" }).boundingBox())!;
    expect(last_switch.y + last_switch.height).toBeLessThanOrEqual(600);
  });
});
