// The backup file between two simulated computers, and the imported items reaching the
// account through the real sync server.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sign_in, sign_up } from "../src/account/account";
import { set_backend_for_tests } from "../src/account/request";
import { export_backup, import_backup, import_message, export_message } from "../src/backup/backup";
import { STORE_IP_STORAGE, STORE_IP_STORAGE_DELETED } from "../src/native/names";
import { sync_now } from "../src/sync/syncRun";
import { new_computer, on, tunnel_text, type Computer } from "./computers";
import { DEV_KEY, start_server, type RunningServer } from "./server";

let server: RunningServer;
beforeAll(async () => {
  server = await start_server();
  set_backend_for_tests(server.origin, DEV_KEY);
});
afterAll(() => server.stop());

const filter = (id: string, name: string, enabled = true) => ({
  address: "",
  countries: "",
  direction: "any",
  enabled,
  hex: "",
  id,
  isps: "",
  maxBytes: "",
  minBytes: "",
  mode: "show",
  name,
  port: "",
  protocol: "any",
});

function ips(computer: Computer) {
  return (computer.stores[STORE_IP_STORAGE] as Record<string, unknown>[] | undefined) ?? [];
}

const backup = (body: Record<string, unknown>) => JSON.stringify({ kind: "larkspan-backup", version: 1, ...body });

describe("the backup file", () => {
  it("exports everything from one computer and imports it on another without overwriting", async () => {
    const a = new_computer("a");
    a.stores[STORE_IP_STORAGE] = [
      { address: "192.0.2.1", createdAt: 5, id: "i1", note: "router", updatedAt: 6 },
      { address: "192.0.2.2", createdAt: 7, id: "i2", note: "printer" },
    ];
    a.filters = [filter("f-1", "Web"), { id: "f-2", name: "Odd", extra: 1 }, { name: "no id" }];
    a.tunnels.set("work", { text: tunnel_text("10.0.0.2/32"), modified: 1 });
    a.tunnels.set("home", { text: tunnel_text("10.0.0.3/32"), modified: 1 });

    const exported = await on(a, () => export_backup(() => new Date(Date.UTC(2026, 11, 13, 20, 1, 2, 345))));
    expect(exported.name).toBe("larkspan-backup-2026-12-13.json");
    expect(export_message(exported.summary)).toBe("Exported 2 IP addresses, 2 filters and 2 tunnels.");
    const file = JSON.parse(exported.text);
    expect(Object.keys(file)).toEqual(["kind", "version", "exportedAt", "ips", "filters", "tunnels"]);
    expect(file.exportedAt).toBe("2026-12-13T20:01:02.345Z");
    expect(file.ips).toEqual(a.stores[STORE_IP_STORAGE]);
    expect(Object.keys(file.filters[1])).toEqual(ORDER);
    expect(file.tunnels.map((tunnel: { name: string }) => tunnel.name)).toEqual(["home", "work"]);
    expect(exported.text).toBe(JSON.stringify(file, null, 2));

    // b already has one address, one filter name and one tunnel of the file.
    const b = new_computer("b");
    b.stores[STORE_IP_STORAGE] = [{ address: "192.0.2.1", createdAt: 1, id: "mine", note: "mine" }];
    b.stores[STORE_IP_STORAGE_DELETED] = { "192.0.2.2": 3 };
    b.filters = [filter("f-9", "Web", true)];
    b.tunnels.set("home", { text: tunnel_text("10.9.9.9/32"), modified: 1 });
    const result = await on(b, () => import_backup(exported.text));
    expect(import_message(result)).toBe(
      "Imported 1 IP address, 1 filter (switched off) and 1 tunnel. 3 already here, left as they are.",
    );
    expect(ips(b)).toEqual([
      { address: "192.0.2.1", createdAt: 1, id: "mine", note: "mine" },
      { address: "192.0.2.2", createdAt: 7, id: expect.any(String), note: "printer", updatedAt: expect.any(Number) },
    ]);
    expect(b.stores[STORE_IP_STORAGE_DELETED]).toEqual({});
    expect(b.filters).toEqual([filter("f-9", "Web", true), { ...filter(expect.any(String), "Odd", false) }]);
    expect(b.tunnels.get("home")!.text).toBe(tunnel_text("10.9.9.9/32"));
    expect(b.tunnels.get("work")!.text).toBe(tunnel_text("10.0.0.2/32"));
    expect(b.events).toEqual(expect.arrayContaining(["ip-storage-changed", "ip-storage-edited", "filters-synced"]));

    // The same file again finds everything present.
    expect(import_message(await on(b, () => import_backup(exported.text)))).toBe(
      "Imported 0 IP addresses, 0 filters (switched off) and 0 tunnels. 6 already here, left as they are.",
    );

    // Signed in, the imported items reach the account and the other computer.
    await on(b, () => sign_up("backup", "backup@example.org", "correct horse"));
    const sent = await on(b, () => sync_now());
    expect(sent.sent).toBe(2 + 1 + 2);
    const c = new_computer("c");
    await on(c, () => sign_in("backup", "correct horse"));
    // c's empty filter list differs from the account's on its first run: both sets are kept.
    expect(await on(c, () => sync_now())).toEqual({
      added: 2 + 2,
      sent: 1,
      removed: 0,
      notes: ["Filters had changed in two places, so both sets were kept."],
    });
    expect((c.filters as unknown[]).length).toBe(2);
    expect([...c.tunnels.keys()].sort()).toEqual(["home", "work"]);
  });

  it.each([
    ["not JSON", "{"],
    ["another kind", JSON.stringify({ kind: "larkspan-filters" })],
    ["a list", "[]"],
    ["a number", "5"],
    ["null", "null"],
  ])("refuses %s before changing anything", async (_label, text) => {
    const b = new_computer("b");
    await expect(on(b, () => import_backup(text))).rejects.toBe("That file is not a Larkspan backup.");
    expect(b.calls).toEqual([]);
  });

  it("reads each element by the rules: empty and unreadable ones, notes, times, doubles and refused tunnels", async () => {
    const b = new_computer("b");
    const before = Date.now();
    const result = await on(b, () =>
      import_backup(
        backup({
          ips: [
            { address: "" },
            { address: "192.0.2.5", note: "n".repeat(600), createdAt: "12345" },
            { address: "192.0.2.6", note: null, createdAt: 0 },
            { address: "192.0.2.6", note: 7 },
          ],
          filters: [
            { id: "x", name: "A", enabled: true },
            { id: 5, name: "dropped" },
            { id: "y", name: "A" },
          ],
          tunnels: [
            { name: "big", text: "[Interface]\n" + "#".repeat(16_400) },
            { name: "ok", text: tunnel_text("10.1.1.1/32") },
            { name: "ok", text: tunnel_text("10.1.1.2/32") },
            { name: "bad name!", text: tunnel_text("10.1.1.3/32") },
            { name: "no text" },
          ],
        }),
      ),
    );
    expect(import_message(result)).toBe(
      "Imported 3 IP addresses, 2 filters (switched off) and 1 tunnel. 1 already here, left as they are. Tunnel big was not restored: That synced tunnel is too large. Tunnel bad name! was not restored: Tunnel names use letters, numbers and _ = + . - only, up to 32 characters.",
    );
    const [five, six, again] = ips(b) as { note: string; createdAt: number }[];
    expect(five.note).toBe("n".repeat(500));
    expect(five.createdAt).toBe(12345);
    expect(six.note).toBe("");
    expect(six.createdAt).toBeGreaterThanOrEqual(before);
    expect(again.note).toBe("7");
    expect((b.filters as { enabled: boolean }[]).map((found) => found.enabled)).toEqual([false, false]);
  });

  it("an ips list with one element without a text address is passed over whole", async () => {
    const b = new_computer("b");
    const result = await on(b, () => import_backup(backup({ ips: [{ address: "192.0.2.1" }, { note: "x" }] })));
    expect(result).toEqual({ added: { ips: 0, filters: 0, tunnels: 0 }, skipped: 0, notes: [] });
    expect(b.calls).toEqual([]);
  });
});

const ORDER = [
  "id",
  "name",
  "enabled",
  "mode",
  "protocol",
  "direction",
  "port",
  "address",
  "countries",
  "isps",
  "minBytes",
  "maxBytes",
  "hex",
];
