// Two computers (two native sides, two data folders) with one sync server on loopback: an
// administrator publishes a global filter that a second account sees and switches for itself,
// and shares a filter that the second account adds to its own.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { start_server, type RunningServer } from "../integration/server";
import { create_account } from "./account";
import { close_browser, start_app, type TestApp } from "./harness";

// The packed page talks to the back-end origin it was built with; the browser hands those
// requests to the test's server.
const BUILT_BACKEND = "http://127.0.0.1:54321";

let server: RunningServer;
let admin: TestApp;
let second: TestApp;

async function connect(app: TestApp): Promise<void> {
  await app.context.route(`${BUILT_BACKEND}/**`, (route) =>
    route.continue({ url: server.origin + route.request().url().slice(BUILT_BACKEND.length) }),
  );
}

async function open(page: Page, view: string): Promise<void> {
  await page.locator(`nav [data-nav="${view}"]`).click();
}

async function new_filter(page: Page, button: string, name: string): Promise<void> {
  await open(page, "filters");
  await page.getByRole("button", { name: button }).click();
  const wizard = page.getByRole("dialog");
  await wizard.getByLabel("Filter Name").fill(name);
  await wizard.getByRole("button", { name: "Next" }).click();
  await wizard.getByRole("button", { name: "Next" }).click();
  await wizard.getByRole("button", { name: "Save filter" }).click();
  await wizard.waitFor({ state: "detached" });
}

function share_card(page: Page) {
  return page.locator(".card", { has: page.getByRole("heading", { name: "Share with other accounts" }) });
}

describe("sharing and global filters between two accounts", () => {
  beforeAll(async () => {
    server = await start_server(["--admin", "root"]);
    admin = await start_app();
    second = await start_app();
    await connect(admin);
    await connect(second);
  });
  afterAll(async () => {
    await admin?.close();
    await second?.close();
    await close_browser();
    await server?.stop();
  });

  test("the administrator publishes a global filter; the second account sees it and switches it on for itself", async () => {
    const page = admin.page;
    await create_account(page, "root");
    // The sign-in's event loads the admin flag: the Admin item and page appear.
    await page.locator('nav [data-nav="admin"]').waitFor();
    await open(page, "admin");
    const accounts = page.locator(".card", { has: page.getByRole("heading", { name: "Accounts" }) });
    await expect.poll(() => accounts.getByRole("listitem").allTextContents()).toHaveLength(1);
    expect(await accounts.getByRole("switch", { name: "Admin: root" }).getAttribute("aria-checked")).toBe("true");

    await new_filter(page, "New global filter", "Block trackers");
    await expect
      .poll(() => page.getByRole("status").allTextContents())
      .toContain("Published “Block trackers” for every signed-in account.");
    await page.getByText("1 published · on by default, turn one off below for just your account").waitFor();

    const other = second.page;
    await create_account(other, "bob");
    expect(await other.locator('nav [data-nav="admin"]').count()).toBe(0);
    await open(other, "filters");
    const mine = other.getByRole("switch", { name: "Switch Block trackers on for you" });
    await expect.poll(() => mine.getAttribute("aria-checked")).toBe("false");
    await mine.click();
    await expect
      .poll(() => other.getByRole("status").allTextContents())
      .toContain("Block trackers is now on for you. Nobody else is affected.");
    await expect.poll(() => mine.getAttribute("aria-checked")).toBe("true");
    // Only Bob's own switch changed: the filter stays off for the administrator.
    await page.reload();
    await open(page, "filters");
    await expect
      .poll(() => page.getByRole("switch", { name: "Switch Block trackers on for you" }).getAttribute("aria-checked"))
      .toBe("false");
    await second.screenshot("sharing-global-filter.png");
  });

  test("a filter shared by the administrator is added switched off to the second account's filters", async () => {
    const page = admin.page;
    await new_filter(page, "New filter", "DNS only");
    // The sharing card shows what it loaded when it opened; a new page load opens it again.
    await page.reload();
    await open(page, "settings");
    const sharing = share_card(page);
    const line = sharing.getByRole("listitem").filter({ hasText: "Filter · DNS only" });
    await line.getByRole("button", { name: "Share" }).click();
    await expect
      .poll(() => sharing.getByRole("status").textContent())
      .toBe("DNS only is now shared with every account.");
    await expect.poll(() => line.getByRole("button").textContent()).toBe("Stop sharing");

    const other = second.page;
    await other.reload();
    await open(other, "settings");
    const theirs = share_card(other);
    const row = theirs.getByRole("listitem").filter({ hasText: "Filter · DNS only by root" });
    await row.getByRole("button", { name: "Add to mine" }).click();
    await expect
      .poll(() => theirs.getByRole("status").textContent())
      .toBe("Added DNS only to your filters. Filters are added switched off.");

    const own = admin.read_json("filters.json") as Array<{ id: string; name: string }>;
    const saved = second.read_json("filters.json") as Array<{ id: string; name: string; enabled: boolean }>;
    expect(saved.map((filter) => [filter.name, filter.enabled])).toEqual([["DNS only", false]]);
    expect(saved[0].id).not.toBe(own.find((filter) => filter.name === "DNS only")!.id);
    await open(other, "filters");
    await other.getByRole("switch", { name: "Switch DNS only on", exact: true }).waitFor();

    // The administrator's page lists both accounts and the shared row once it loads again.
    await page.reload();
    await open(page, "admin");
    const everything = page.locator(".card", { has: page.getByRole("heading", { name: "Everything shared" }) });
    await expect
      .poll(() => everything.getByRole("listitem").allTextContents())
      .toEqual(["Filter · DNS only by rootRemove"]);
    const accounts = page.locator(".card", { has: page.getByRole("heading", { name: "Accounts" }) });
    await expect.poll(() => accounts.getByRole("listitem").count()).toBe(2);
    await admin.screenshot("sharing-admin-page.png");
  });
});
