// The Capture view at the window's sizes: the intro line is shown, and an IPv6 address cut short
// in its column can still be read whole from the hover text, in the IP list and the packet table.
import { describe, expect, test } from "vitest";
import { app_per_test, type TestApp } from "./harness";
import { pcap_file, type UdpPacket } from "./pcap";

const open_app = app_per_test();
let app: TestApp | undefined;

type Page = TestApp["page"];
const SIZES = [
  { width: 1100, height: 720 },
  { width: 800, height: 600 },
];

async function capture_view(size: { width: number; height: number }): Promise<Page> {
  app = await open_app({ settings: { updateCheck: false, lastAdapter: null }, reduced_motion: true });
  await app.page.setViewportSize(size);
  await app.page.getByRole("heading", { name: "Capture", level: 1 }).waitFor();
  return app.page;
}

// Public IPv6 addresses of full length, each in traffic with this computer's own IPv6 address:
// three packets each way, the fewest that list an address.
const LONG = ["2a08:9a8c:ec12:3456:789a:bcde:f012:3456", "2606:4700:4700:1111:2222:3333:4444:5555"];
const HERE = "fd77::2";

function long_address_file(): Buffer {
  const packets: UdpPacket[] = [];
  LONG.forEach((far, n) => {
    for (let i = 0; i < 6; i += 1) {
      const out = i % 2 === 0;
      packets.push({
        src: out ? HERE : far,
        dst: out ? far : HERE,
        srcPort: out ? 50000 + n : 443,
        dstPort: out ? 443 : 50000 + n,
        time: 1_765_000_000 + n * 6 + i,
      });
    }
  });
  return pcap_file(packets);
}

// Each shown cell that holds `address`: whether its text is cut, and the hover text the pointer
// finds over it (the title of the innermost element that has one).
function address_cells(page: Page, table: string, address: string) {
  return page.evaluate(
    ([name, text]) => {
      const found = [...document.querySelectorAll(`table[aria-label="${name}"] tbody td`)].filter(
        (cell) => cell.textContent === text,
      );
      return found.map((cell) => {
        let inner: Element = cell;
        while (inner.children.length === 1 && inner.textContent === inner.children[0]!.textContent) {
          inner = inner.children[0]!;
        }
        const titled = inner.closest("[title]");
        return { cut: cell.scrollWidth > cell.clientWidth, hover: titled?.getAttribute("title") ?? "" };
      });
    },
    [table, address] as const,
  );
}

describe("the Capture view at the window's sizes", () => {
  test.each(SIZES)("the intro line is shown at $width x $height and the main area does not scroll", async (size) => {
    const page = await capture_view(size);
    const intro = page.getByText("Watch traffic on one of your network adapters, or open a saved capture file.");
    expect(await intro.isVisible()).toBe(true);
    const box = (await intro.boundingBox())!;
    expect(box.y + box.height).toBeLessThanOrEqual(size.height);
    const main = await page.evaluate(() => {
      const element = document.querySelector("main")!;
      return { scroll: element.scrollHeight, client: element.clientHeight };
    });
    expect(main.scroll).toBeLessThanOrEqual(main.client);
    await app!.screenshot(`capture-intro-${size.width}x${size.height}.png`);
  });

  test("a long IPv6 address shows whole in the IP list and the packet table, with its hover texts", async () => {
    const page = await capture_view({ width: 1100, height: 720 });
    await page.getByLabel("Capture file").setInputFiles({
      name: "long.pcap",
      mimeType: "application/vnd.tcpdump.pcap",
      buffer: long_address_file(),
    });
    await page.getByText("File: long.pcap · 12 packets").waitFor();
    await page.getByRole("tab", { name: /Unfiltered IPs/ }).click();
    await page.locator("table[aria-label='IP list'] tbody tr[data-address]").first().waitFor();

    for (const address of LONG) {
      const cells = await address_cells(page, "IP list", address);
      expect(cells).toEqual([{ cut: false, hover: address }]);
    }
    await app!.screenshot("capture-long-addresses-ips.png");

    await page.getByRole("button", { name: "Show traffic" }).click();
    await page.getByRole("tab", { name: /All Traffic/ }).click();
    await page.locator("table[aria-label='Captured packets'] tbody tr[data-row-id]").first().waitFor();
    for (const address of LONG) {
      const cells = await address_cells(page, "Captured packets", address);
      // Six packets, the address at one end of each.
      expect(cells).toEqual(Array(6).fill({ cut: false, hover: "Double-click to copy" }));
    }
    await app!.screenshot("capture-long-addresses-packets.png");
  });
});
