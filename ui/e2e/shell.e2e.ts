import { describe, expect, test } from "vitest";
import { app_per_test, type StartOptions, type TestApp } from "./harness";

// The update check at start must not leave the machine: an https address on loopback where
// nothing listens.
const NO_UPDATE_SERVER = { LARK_UPDATE_URL: "https://127.0.0.1:9/updates/update.json" };

const VIEWS = [
  ["capture", "Capture"],
  ["filters", "Filters"],
  ["devices", "Devices"],
  ["ip-storage", "IP Storage"],
  ["vpn", "VPN"],
  ["hotspot", "Hotspot"],
  ["help", "Help"],
  ["settings", "Settings"],
] as const;

const open_app = app_per_test();
let app: TestApp | undefined;

async function open(options: StartOptions = {}): Promise<TestApp> {
  app = await open_app({ ...options, env: { ...NO_UPDATE_SERVER, ...options.env } });
  await app.page.locator('[data-view="capture"]').waitFor({ state: "attached" });
  return app;
}

// Whether a view's holder is displayed (an empty holder has no size, so it never counts as visible).
function displayed(page: TestApp["page"], id: string): Promise<boolean> {
  return page.locator(`[data-view="${id}"]`).evaluate((holder) => getComputedStyle(holder).display !== "none");
}

// How far the highlight pill lies from the active item's button, in whole pixels (the
// measurement reads whole-pixel offsets, so 1 is as close as it gets).
function highlight_offset(page: TestApp["page"]): Promise<number> {
  return page.evaluate(() => {
    const nav = document.querySelector('nav[aria-label="Main"]')!;
    const active = nav.querySelector('[aria-current="page"]')!.getBoundingClientRect();
    const pill = nav.querySelector('span.absolute[aria-hidden="true"]')!.getBoundingClientRect();
    return Math.round(Math.abs(active.left - pill.left) + Math.abs(active.width - pill.width));
  });
}

function nav_item(page: TestApp["page"], label: string) {
  return page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: label, exact: true });
}

// Waits until every entrance, drop-in and highlight slide has ended (the glows run forever).
async function settle(page: TestApp["page"]) {
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every(
        (animation) =>
          animation.playState !== "running" || (animation as CSSAnimation).animationName?.startsWith("ember-drift"),
      ),
  );
}

describe("the page shell", () => {
  test("opens on Capture", async () => {
    const { page } = await open();
    await expect(page.title()).resolves.toBe("Larkspan");
    expect(await nav_item(page, "Capture").getAttribute("aria-current")).toBe("page");
    expect(await displayed(page, "capture")).toBe(true);
    for (const [id] of VIEWS.slice(1)) {
      if (id === "vpn" || id === "hotspot") expect(await page.locator(`[data-view="${id}"]`).count()).toBe(0);
      else expect(await displayed(page, id)).toBe(false);
    }
  });

  test("every navigation entry shows its view; VPN and Hotspot exist only while chosen", async () => {
    const { page } = await open();
    for (const [id, label] of VIEWS) {
      await nav_item(page, label).click();
      await expect.poll(() => displayed(page, id)).toBe(true);
      expect(await nav_item(page, label).getAttribute("aria-current")).toBe("page");
      await expect.poll(() => highlight_offset(page)).toBeLessThanOrEqual(1);
      for (const [other] of VIEWS) {
        if (other === id) continue;
        if (other === "vpn" || other === "hotspot") {
          expect(await page.locator(`[data-view="${other}"]`).count()).toBe(0);
        } else {
          expect(await displayed(page, other)).toBe(false);
        }
      }
    }
    await expect.poll(() => page.getByRole("heading", { level: 1, name: "Settings" }).isVisible()).toBe(true);
    await nav_item(page, "Help").click();
    expect(await page.locator('[data-view="help"] details').count()).toBe(15);
  });

  test("turning the update check off saves updateCheck false and keeps lastAdapter", async () => {
    const { page, read_json } = await open({ settings: { updateCheck: true, lastAdapter: "eth0" } });
    await nav_item(page, "Settings").click();
    const toggle = page.getByRole("switch", { name: "Check for updates" });
    await toggle.waitFor();
    expect(await toggle.getAttribute("aria-checked")).toBe("true");
    await toggle.click();
    const status = page.locator('[data-view="settings"] [role="status"]', { hasText: /^Version / });
    await expect
      .poll(() => status.textContent())
      .toBe("Version 0.2.30 · Update check is turned off. No request was made.");
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    expect(read_json("settings.json")).toEqual({ updateCheck: false, lastAdapter: "eth0" });
    expect(await page.getByRole("button", { name: "Check now" }).isDisabled()).toBe(true);
  });

  test("with reduced motion nothing animates", async () => {
    const { page } = await open({ reduced_motion: true });
    for (const [, label] of [VIEWS[7], VIEWS[6], VIEWS[0]]) await nav_item(page, label).click();
    const moving = await page.evaluate(() => {
      const running = document
        .getAnimations()
        .filter((animation) => {
          const timing = animation.effect?.getComputedTiming();
          return animation.playState === "running" && Number(timing?.duration ?? 0) > 0.01;
        })
        .map((animation) => (animation as CSSAnimation).animationName ?? "transition");
      const orbs = [...document.querySelectorAll(".ember-orb")].map((orb) => getComputedStyle(orb).animationName);
      const nav = getComputedStyle(document.querySelector('nav[aria-label="Main"]')!).animationName;
      const item = getComputedStyle(document.querySelector("[data-nav]")!).transitionDuration;
      return { running, orbs, nav, item };
    });
    expect(moving).toEqual({ running: [], orbs: ["none", "none"], nav: "none", item: "1e-05s" });
  });

  test("screenshots of Capture, Settings and Help at 1100×720", async () => {
    const { page, screenshot } = await open({ settings: { updateCheck: false, lastAdapter: null } });
    expect(page.viewportSize()).toEqual({ width: 1100, height: 720 });
    await settle(page);
    await screenshot("shell-capture.png");
    await nav_item(page, "Settings").click();
    await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
    // Give the settings, the data folder and the update reply a moment to arrive.
    await page
      .waitForFunction(() => !document.querySelector('[data-view="settings"]')?.textContent?.includes("…"), null, {
        timeout: 5000,
      })
      .catch(() => undefined);
    await settle(page);
    await screenshot("shell-settings.png");
    await nav_item(page, "Help").click();
    await settle(page);
    await screenshot("shell-help.png");
  });
});
