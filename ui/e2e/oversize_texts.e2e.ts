// Inputs far above what a command reads at all still get the command's own words on the page,
// not the native side's refusal of an oversize argument text.
import { randomBytes } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { app_per_test, type TestApp } from "./harness";

const open_app = app_per_test();
let app: TestApp | undefined;

// A text of more than a mebibyte: above every tunnel command's argument limit.
const OVERSIZE_TUNNEL = "# padding\n".repeat(110_000);

function small_tunnel(): string {
  const key = () => randomBytes(32).toString("base64");
  return [
    "[Interface]",
    `PrivateKey = ${key()}`,
    "Address = 10.99.0.1/32",
    "",
    "[Peer]",
    `PublicKey = ${key()}`,
    "AllowedIPs = 10.99.0.2/32",
    "Endpoint = 198.51.100.7:51820",
    "",
  ].join("\n");
}

describe("texts above the argument limits", () => {
  test("a backup with a tunnel of 1.1 MB says the synced tunnel is too large", { timeout: 120000 }, async () => {
    app = await open_app();
    const { page } = app;
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const backup_card = page.locator('[aria-labelledby="settings-backup-heading"]');
    const file = join(app.data_folder, "..", "big-backup.json");
    writeFileSync(
      file,
      JSON.stringify({
        kind: "larkspan-backup",
        version: 1,
        exportedAt: new Date().toISOString(),
        ips: [],
        filters: [],
        tunnels: [
          { name: "big", text: OVERSIZE_TUNNEL },
          { name: "small", text: small_tunnel() },
        ],
      }),
    );
    await backup_card.getByLabel("Choose a backup file to import").setInputFiles(file);
    await expect
      .poll(() => backup_card.getByText(/^Imported /).allTextContents(), { timeout: 60000 })
      .toEqual([
        "Imported 0 IP addresses, 0 filters (switched off) and 1 tunnel. Tunnel big was not restored: That synced tunnel is too large.",
      ]);
  });

  // Laying a mebibyte out in the box took from 3 s to more than 30 s on a loaded machine, during
  // which the page answered nothing: a text over the limit is kept out of the box at once.
  test("a mebibyte pasted into the tunnel editor is kept out of it with the size message", async () => {
    app = await open_app();
    const { page } = app;
    await page.getByRole("button", { name: "VPN", exact: true }).click();
    await page.getByTestId("tunnel-file").setInputFiles({
      name: "office.conf",
      mimeType: "text/plain",
      buffer: Buffer.from(small_tunnel()),
    });
    await page.getByRole("heading", { name: "Interface: office" }).waitFor();
    await page.getByRole("button", { name: "Edit" }).click();
    const dialog = page.getByRole("dialog", { name: "Edit tunnel: office" });
    const editor = dialog.getByRole("textbox");
    const shown = await editor.inputValue();
    // Set as a paste sets it: typing a mebibyte into the box through the keyboard, or Playwright's
    // fill (which inserts it line by line through the browser's editing), takes minutes.
    await editor.evaluate((element, text) => {
      const area = element as HTMLTextAreaElement;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, text);
      area.dispatchEvent(new Event("input", { bubbles: true }));
    }, shown + OVERSIZE_TUNNEL);
    await dialog.getByRole("alert").waitFor();
    expect(await dialog.getByRole("alert").allTextContents()).toEqual([
      "That text is too large to be a WireGuard tunnel.",
    ]);
    expect(await editor.inputValue()).toBe(shown);
  });
});
