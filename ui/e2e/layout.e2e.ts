import { describe, expect, test } from "vitest";
import { app_per_test, type TestApp } from "./harness";

// Nothing listens there: the check at start answers "unreachable" with the offline message.
const NO_UPDATE_SERVER = { LARK_UPDATE_URL: "https://127.0.0.1:9/updates/update.json" };
const OFFLINE = "Could not reach the update server. You may be offline.";
const DOWNLOAD_FAILED = "Could not download the update. Check your connection and try again.";

const open_app = app_per_test();
let app: TestApp | undefined;

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
  height: number;
}

function box_of(page: TestApp["page"], selector: string, text?: string): Promise<Box> {
  return page.evaluate(
    ([chosen, wanted]) => {
      const all = [...document.querySelectorAll(chosen!)];
      const element = wanted ? all.find((e) => e.textContent?.includes(wanted)) : all[0];
      if (!element) throw new Error(`nothing matches ${chosen} ${wanted ?? ""}`);
      const { left, right, top, bottom, height } = element.getBoundingClientRect();
      return { left, right, top, bottom, height };
    },
    [selector, text] as const,
  );
}

// Waits until every entrance and drop-in has ended (the background glows run forever).
function settle(page: TestApp["page"]) {
  return page.waitForFunction(() =>
    document
      .getAnimations()
      .every(
        (animation) =>
          animation.playState !== "running" || (animation as CSSAnimation).animationName?.startsWith("ember-drift"),
      ),
  );
}

function middle(box: Box): number {
  return (box.top + box.bottom) / 2;
}

async function open_settings(): Promise<TestApp> {
  app = await open_app({ settings: { updateCheck: true, lastAdapter: null }, env: NO_UPDATE_SERVER });
  const { page } = app;
  await page.locator('[data-view="capture"]').waitFor({ state: "attached" });
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Settings", exact: true }).click();
  await page.getByText(OFFLINE).waitFor();
  await page.evaluate(() => document.fonts.ready);
  await settle(page);
  return app;
}

describe("the page's own font and layout", () => {
  test("the text is set in the packed Inter face", async () => {
    const { page } = await open_settings();
    const faces = await page.evaluate(() =>
      [...document.fonts].filter((face) => face.family.replace(/"/g, "") === "Inter").map((face) => face.status),
    );
    expect(faces).toEqual(["loaded"]);
    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily.split(",")[0])).toBe("Inter");
  });

  test("the Settings intro is one line and the offline message sits beside Check now", async () => {
    const { page, screenshot } = await open_settings();
    const intro = await page.evaluate(() => {
      const text = [...document.querySelectorAll("p")].find((p) => p.textContent?.startsWith("Everything is saved"))!;
      return { height: text.getBoundingClientRect().height, line: parseFloat(getComputedStyle(text).lineHeight) };
    });
    expect(intro.height).toBeLessThan(intro.line * 1.5);

    const button = await box_of(page, "button", "Check now");
    const status = await box_of(page, 'p[role="status"]', OFFLINE);
    expect(status.left).toBeGreaterThan(button.right);
    expect(Math.abs(middle(status) - middle(button))).toBeLessThan(2);
    await screenshot("layout-settings.png");
  });

  test("a failed Update now in the banner keeps the banner one row high and the message beside the button", async () => {
    const { page, screenshot } = await open_settings();
    // The native side's answers for this test: a newer version that may be installed, and a
    // download that fails.
    await page.route("**/ipc/check_update", (route) =>
      route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({
          status: "available",
          current: "0.2.30",
          latest: "0.2.31",
          url: "https://updates.larkspan.app/setup.exe",
          notes: null,
          canInstall: true,
          message: "Version 0.2.31 is available.",
        }),
      }),
    );
    await page.route("**/ipc/install_update", (route) =>
      route.fulfill({ status: 500, contentType: "text/plain", body: DOWNLOAD_FAILED }),
    );
    await page.getByRole("button", { name: "Check now" }).click();
    const banner = page.locator('header [role="status"]');
    await banner.getByRole("button", { name: "Update now" }).waitFor();
    await settle(page);
    const before = await box_of(page, 'header [role="status"]');

    await banner.getByRole("button", { name: "Update now" }).click();
    await banner.getByRole("alert").waitFor();
    const after = await box_of(page, 'header [role="status"]');
    const message = await box_of(page, 'header [role="alert"]');
    const button = await box_of(page, "header button", "Update now");
    expect(after.height).toBe(before.height);
    expect(message.height).toBeLessThan(30); // one line of the banner's text
    expect(message.right).toBeLessThanOrEqual(button.left);
    // Clear of the rounded end, and centred on the button.
    expect(message.right).toBeLessThan(after.right - after.height / 2);
    expect(Math.abs(middle(message) - middle(button))).toBeLessThan(2);
    await screenshot("layout-update-banner-failed.png");
  });
});

describe("the Capture and Devices views' own layout", () => {
  test("the Stop capture button keeps its place while the packet count grows", async () => {
    app = await open_app({ settings: { updateCheck: false, lastAdapter: "eth9" }, reduced_motion: true });
    const { page, screenshot } = app;
    // The native side's answers for this test: one adapter, and a capture whose every poll brings
    // 4,000 more packets.
    const reply = (body: unknown) => ({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
    await page.route("**/ipc/list_adapters", (route) =>
      route.fulfill(reply([{ name: "eth9", description: "Test adapter", connected: true }])),
    );
    await page.route("**/ipc/start_capture", (route) => route.fulfill(reply(null)));
    let next_id = 1;
    await page.route("**/ipc/poll_capture", (route) => {
      const rows = Array.from({ length: 4000 }, () => ({
        id: next_id++,
        time: 1_765_000_000,
        src: "192.168.77.2",
        dst: "203.0.113.9",
        srcPort: 50000,
        dstPort: 443,
        protocol: "UDP",
        length: 60,
        head: "",
      }));
      return route.fulfill(reply({ rows, running: true, error: null }));
    });
    await page.reload();
    await page.getByRole("heading", { name: "Capture", level: 1 }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.getByRole("button", { name: "Start capture" }).click();
    const stop = page.getByRole("button", { name: "Stop capture" });
    await page.getByText(/Capturing · [\d,]+ packets/).waitFor();
    const first = (await stop.boundingBox())!;
    await page.getByText(/Capturing · \d{3},\d{3} packets/).waitFor();
    const later = (await stop.boundingBox())!;
    expect(later.x).toBe(first.x);
    // The adapter's drop-down ends before the button.
    const adapter = (await page.getByRole("combobox").boundingBox())!;
    expect(adapter.x + adapter.width).toBeLessThanOrEqual(later.x);
    await screenshot("layout-capture-count.png");
  });

  test("the Devices intro is set in one type size", async () => {
    app = await open_app({ settings: { updateCheck: false, lastAdapter: null } });
    const { page } = app;
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Devices", exact: true }).click();
    await page.getByRole("heading", { name: "Devices", level: 1 }).waitFor();
    const sizes = await page.evaluate(() =>
      [...document.querySelectorAll('[data-view="devices"] h1 ~ p')].map((p) => getComputedStyle(p).fontSize),
    );
    expect(sizes).toHaveLength(2);
    expect(new Set(sizes).size).toBe(1);
  });
});
