// The Filters and IP Storage views against the real native side: what the page saves lands in
// the data folder's files, and the files it offers for download hold what the Parts describe.
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { Download, Page } from "playwright-core";
import { app_per_test, type StartOptions, type TestApp } from "./harness";

const open_app = app_per_test();
let app: TestApp | undefined;

async function open_view(label: string, heading: string, options: StartOptions = {}): Promise<TestApp> {
  app = await open_app(options);
  await app.page.getByRole("button", { name: label, exact: true }).click();
  await app.page.getByRole("heading", { name: heading, level: 1 }).waitFor();
  return app;
}

async function downloaded_text(page: Page, click: () => Promise<void>): Promise<{ name: string; text: string }> {
  const [download] = await Promise.all([page.waitForEvent("download"), click()]);
  const path = await (download as Download).path();
  return { name: download.suggestedFilename(), text: readFileSync(path!, "utf8") };
}

function status_line(page: Page) {
  return page.locator("[data-view]:not([hidden])").getByRole("status").first();
}

function alert_line(page: Page) {
  return page.locator("[data-view]:not([hidden])").getByRole("alert").first();
}

describe("the Filters view against the native side", () => {
  test("the wizard adds a filter, which is saved to filters.json, and a switch turns it on", async () => {
    const { page, data_folder, read_json } = await open_view("Filters", "Filters");
    await expect.poll(() => page.getByText("No filters yet").count()).toBe(1);
    await page.getByRole("button", { name: "New filter" }).click();
    const dialog = page.getByRole("dialog", { name: "Create Packet Filter" });
    await dialog.getByRole("button", { name: "Next" }).click();
    await expect.poll(() => dialog.getByText("Give the filter a name.").count()).toBe(1);

    await dialog.getByLabel("Filter Name").fill("No local web");
    await dialog.getByRole("textbox", { name: "IP / CIDR" }).fill("10.0., 192.168.1.0/24");
    await dialog.getByRole("textbox", { name: "IP / CIDR" }).press("Enter");
    await dialog.getByRole("textbox", { name: "Ports" }).fill("80, 443");
    await dialog.getByRole("button", { name: "Add to Ports" }).click();
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByLabel("Hide matches").check();
    await dialog.getByRole("button", { name: "Next" }).click();
    await expect.poll(() => dialog.getByText("port 80, 443 · address 10.0.…, 192.168.1.0/24").count()).toBe(1);
    await app!.screenshot("filters-wizard-review.png");
    await dialog.getByRole("button", { name: "Save filter" }).click();

    await expect.poll(() => status_line(page).textContent()).toBe("Saved “No local web”.");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    const stored = read_json("filters.json") as Record<string, unknown>[];
    expect(stored).toEqual([
      {
        id: expect.stringMatching(/^f-[0-9a-z]+-[0-9a-z]{5}$/),
        name: "No local web",
        enabled: false,
        mode: "hide",
        protocol: "any",
        direction: "any",
        port: "80, 443",
        address: "10.0., 192.168.1.0/24",
        countries: "",
        isps: "",
        minBytes: "",
        maxBytes: "",
        hex: "",
      },
    ]);
    expect(statSync(join(data_folder, "filters.json")).mode & 0o777).toBe(0o600);

    await page.getByRole("switch", { name: "Switch No local web on" }).click();
    await expect.poll(() => status_line(page).textContent()).toBe("No local web is now on.");
    await expect.poll(() => (read_json("filters.json") as { enabled: boolean }[])[0].enabled).toBe(true);
    await expect.poll(() => page.getByText("1 saved · 1 on").count()).toBe(1);
    await app!.screenshot("filters-list.png");
  });

  test("exports my-filters.json and imports a filter file after the list", async () => {
    const mine = {
      id: "f-mine-00001",
      name: "Mine",
      enabled: true,
      mode: "show",
      protocol: "TCP",
      direction: "to",
      port: "443",
      address: "",
      countries: "US",
      isps: "",
      minBytes: "",
      maxBytes: "",
      hex: "",
    };
    const { page, read_json } = await open_view("Filters", "Filters", { files: { "filters.json": [mine] } });
    await expect.poll(() => page.getByText("TCP · destination port 443 · country US").count()).toBe(1);

    const exported = await downloaded_text(page, () => page.getByRole("button", { name: "Export" }).click());
    expect(exported.name).toBe("my-filters.json");
    expect(exported.text).toBe(JSON.stringify({ kind: "larkspan-filters", version: 4, filters: [mine] }, null, 2));
    await expect
      .poll(() => status_line(page).textContent())
      .toBe("Exported 1 filter. Windows saved my-filters.json in your Downloads folder.");

    const chooser = page.getByLabel("Choose a filter file to import");
    const file = {
      kind: "larkspan-filters",
      version: 4,
      filters: [
        { ...mine, id: "other", name: "Imported one" },
        { id: "x", name: "" },
        { name: "Imported two", mode: "hide", hex: "47 45 54" },
      ],
    };
    await chooser.setInputFiles({
      name: "my-filters.json",
      mimeType: "application/json",
      buffer: Buffer.from(JSON.stringify(file)),
    });
    await expect.poll(() => status_line(page).textContent()).toBe("Imported 2 filters. They start switched off.");
    const stored = read_json("filters.json") as { id: string; name: string; enabled: boolean }[];
    expect(stored.map((filter) => [filter.name, filter.enabled])).toEqual([
      ["Mine", true],
      ["Imported one", false],
      ["Imported two", false],
    ]);
    expect(stored[1].id).not.toBe("other");

    await chooser.setInputFiles({ name: "notes.json", mimeType: "application/json", buffer: Buffer.from("{nope") });
    await expect
      .poll(() => alert_line(page).textContent())
      .toBe("That file is not a filter file (it is not valid JSON).");
    expect((read_json("filters.json") as unknown[]).length).toBe(3);
  });
});

describe("the IP Storage view against the native side", () => {
  test("a label is saved to ip-storage.json, edited, exported and deleted with a tombstone", async () => {
    const { page, data_folder, read_json } = await open_view("IP Storage", "IP Storage");
    await expect.poll(() => page.getByText("No saved addresses yet.").count()).toBe(1);
    await page.getByRole("button", { name: "Add address" }).first().click();
    const add = page.getByRole("dialog", { name: "Add address" });
    await add.getByRole("textbox", { name: "Address" }).fill(" 192.168.1.1 ");
    await add.getByRole("textbox", { name: "Label" }).fill("Router, upstairs");
    await add.getByRole("button", { name: "Save" }).click();

    await expect
      .poll(() => read_json("ip-storage.json"))
      .toEqual([
        {
          id: expect.stringMatching(/^[0-9a-z]+-[0-9a-z]{6}$/),
          address: "192.168.1.1",
          note: "Router, upstairs",
          createdAt: expect.any(Number),
          updatedAt: expect.any(Number),
        },
      ]);
    expect(statSync(join(data_folder, "ip-storage.json")).mode & 0o777).toBe(0o600);
    await expect.poll(() => page.getByRole("cell", { name: "Router, upstairs" }).count()).toBe(1);

    await page.getByRole("button", { name: "Edit 192.168.1.1" }).click();
    const edit = page.getByRole("dialog", { name: "Edit address" });
    await edit.getByRole("textbox", { name: "Label" }).fill("=cmd");
    await edit.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => (read_json("ip-storage.json") as { note: string }[])[0]?.note).toBe("=cmd");

    const exported = await downloaded_text(page, () => page.getByRole("button", { name: "Export" }).click());
    expect(exported.name).toMatch(/^ip-storage-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.csv$/);
    expect(exported.text).toMatch(
      /^Address,Label,Added\r\n192\.168\.1\.1,'=cmd,\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z\r\n$/,
    );

    await page.getByRole("button", { name: "Delete 192.168.1.1" }).click();
    await page.getByRole("dialog", { name: "Delete address" }).getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => read_json("ip-storage.json")).toEqual([]);
    await expect.poll(() => read_json("ip-storage-deleted.json")).toEqual({ "192.168.1.1": expect.any(Number) });
    await expect.poll(() => page.getByText("No saved addresses yet.").count()).toBe(1);
  });
});
