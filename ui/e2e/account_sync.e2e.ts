// The account sync and the backup file end to end: the real page, the real native side of two
// data folders (two computers) and the real sync server on loopback.
import { randomBytes } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { BACKEND_ORIGIN } from "../src/account/config";
import { start_server, type RunningServer } from "../integration/server";
import { app_per_test, type StartOptions, type TestApp } from "./harness";

let server: RunningServer;

beforeAll(async () => {
  server = await start_server();
});
afterAll(async () => {
  await server?.stop();
});
const open_app = app_per_test();

// The page calls the back-end origin it was built with; here that origin leads to the server
// of this test.
async function open(options: StartOptions = {}): Promise<TestApp> {
  const app = await open_app(options);
  await app.context.route(`${BACKEND_ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    const response = await route.fetch({ url: server.origin + url.pathname + url.search });
    await route.fulfill({ response });
  });
  await app.page.locator('[data-view="capture"]').waitFor({ state: "attached" });
  await app.page
    .getByRole("navigation", { name: "Main" })
    .getByRole("button", { name: "Settings", exact: true })
    .click();
  return app;
}

function account_card(app: TestApp) {
  return app.page.locator('[aria-labelledby="settings-account-heading"]');
}

const KEY = () => randomBytes(32).toString("base64");
const TUNNEL = `[Interface]\nPrivateKey = ${KEY()}\nAddress = 10.7.0.2/32\n\n[Peer]\nPublicKey = ${KEY()}\nEndpoint = 192.0.2.1:51820\nAllowedIPs = 0.0.0.0/0\n`;
const FILTER = {
  address: "203.0.113.0/24",
  countries: "",
  direction: "any",
  enabled: true,
  hex: "",
  id: "f-e2e-1",
  isps: "",
  maxBytes: "",
  minBytes: "",
  mode: "show",
  name: "Office range",
  port: "",
  protocol: "TCP",
};
const ENTRY = { address: "203.0.113.7", createdAt: 1_700_000_000_000, id: "e2e-1", note: "office printer" };

async function import_tunnel(app: TestApp, name: string, text: string) {
  const status = await app.page.evaluate(
    async ({ name, text }) =>
      (await fetch("/ipc/vpn_import", { method: "POST", body: JSON.stringify({ name, text }) })).status,
    { name, text },
  );
  expect(status).toBe(200);
}

// The card's status text, or its alert text when the action failed (so a failure shows).
async function status_text(card: ReturnType<typeof account_card>) {
  for (const role of ["status", "alert"] as const) {
    const line = card.getByRole(role);
    if ((await line.count()) > 0) return line.textContent();
  }
  return "";
}

// Three pages, each with its own native side, on a shared machine: more than the usual minute.
describe("account sync and the backup file", () => {
  test("a filter, an IP label and a tunnel go from one data folder to another; a backup carries them to a third", async () => {
    const first = await open({ files: { "filters.json": [FILTER], "ip-storage.json": [ENTRY] } });
    await import_tunnel(first, "office", TUNNEL);
    // The tunnel text as the first computer stores it.
    const tunnel = readFileSync(join(first.data_folder, "vpn", "office.conf"), "utf8");

    // Sign up on the first computer and sync.
    const card = account_card(first);
    await card.getByRole("button", { name: "Create account" }).click();
    await card.getByLabel("Username").fill("e2e-user");
    await card.getByLabel("Email").fill("e2e@example.org");
    await card.getByLabel("Password", { exact: true }).fill("correct horse");
    await card.getByLabel("Confirm password").fill("correct horse");
    await card.locator("form").getByRole("button", { name: "Create account" }).click();
    await card.getByText("Signed in as").waitFor();
    await card.getByRole("button", { name: "Sync now" }).click();
    await expect
      .poll(() => status_text(card), { timeout: 20_000 })
      .toMatch(/^Synced\. \d+ added here, \d+ sent, 0 removed from the account\.$/);
    await expect.poll(() => card.getByText("Last sync: not yet").count(), { timeout: 20_000 }).toBe(0);

    // Sign in on the second computer: the three items arrive.
    const second = await open();
    const card2 = account_card(second);
    await card2.getByLabel("Username").fill("e2e-user");
    await card2.getByLabel("Password").fill("correct horse");
    await card2.locator("form").getByRole("button", { name: "Sign in" }).click();
    await card2.getByText("Signed in as").waitFor();
    await card2.getByRole("button", { name: "Sync now" }).click();
    await expect.poll(() => status_text(card2), { timeout: 20_000 }).toMatch(/^Synced\./);
    await expect.poll(() => second.read_json("filters.json"), { timeout: 20_000 }).toEqual([FILTER]);
    const stored = second.read_json("ip-storage.json") as Record<string, unknown>[];
    expect(stored).toEqual([expect.objectContaining({ address: ENTRY.address, note: ENTRY.note })]);
    const tunnel_file = join(second.data_folder, "vpn", "office.conf");
    expect(existsSync(tunnel_file)).toBe(true);
    expect(readFileSync(tunnel_file, "utf8")).toBe(tunnel);
    const session = second.read_json("cloud-session.json") as { lastSync: number | null; filtersHash: string | null };
    expect(session.lastSync).not.toBeNull();
    expect(session.filtersHash).toMatch(/^[0-9a-f]{32}$/);

    // Export on the second computer.
    const backup_card = second.page.locator('[aria-labelledby="settings-backup-heading"]');
    const [download] = await Promise.all([
      second.page.waitForEvent("download"),
      backup_card.getByRole("button", { name: "Export everything" }).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`larkspan-backup-${new Date().toISOString().slice(0, 10)}.json`);
    await backup_card.getByText("Exported 1 IP address, 1 filter and 1 tunnel.").waitFor();
    const file_path = await download.path();
    const file = JSON.parse(readFileSync(file_path, "utf8"));
    expect(file).toMatchObject({
      kind: "larkspan-backup",
      version: 1,
      filters: [FILTER],
      tunnels: [{ name: "office", text: tunnel }],
    });

    // Import on a third computer, signed out.
    const third = await open();
    const backup_card3 = third.page.locator('[aria-labelledby="settings-backup-heading"]');
    await backup_card3.getByLabel("Choose a backup file to import").setInputFiles(file_path);
    await backup_card3.getByText("Imported 1 IP address, 1 filter (switched off) and 1 tunnel.").waitFor();
    expect(third.read_json("filters.json")).toEqual([{ ...FILTER, enabled: false, id: expect.stringMatching(/^f-/) }]);
    expect(third.read_json("ip-storage.json")).toEqual([
      // An entry that came from the account is dated by its row; the file carries that date.
      expect.objectContaining({ address: ENTRY.address, note: ENTRY.note, createdAt: stored[0].createdAt }),
    ]);
    expect(readFileSync(join(third.data_folder, "vpn", "office.conf"), "utf8")).toBe(tunnel);

    // The same file again: everything is already there.
    await backup_card3.getByLabel("Choose a backup file to import").setInputFiles(file_path);
    await backup_card3
      .getByText("Imported 0 IP addresses, 0 filters (switched off) and 0 tunnels. 3 already here, left as they are.")
      .waitFor();
  });
});
