import { describe, expect, it } from "vitest";
import { backup_file_name, export_message, import_message } from "./backup";
import { filter_union } from "../sync/filterStep";
import { set_aside_note } from "../sync/tunnelStep";

describe("backup texts", () => {
  it.each([
    [{ ips: 0, filters: 0, tunnels: 0 }, "Exported 0 IP addresses, 0 filters and 0 tunnels."],
    [{ ips: 1, filters: 1, tunnels: 1 }, "Exported 1 IP address, 1 filter and 1 tunnel."],
    [{ ips: 2, filters: 1, tunnels: 3 }, "Exported 2 IP addresses, 1 filter and 3 tunnels."],
  ])("export %j", (counts, text) => {
    expect(export_message(counts)).toBe(text);
  });

  it.each([
    [{ ips: 0, filters: 0, tunnels: 0 }, 0, [], "Imported 0 IP addresses, 0 filters (switched off) and 0 tunnels."],
    [{ ips: 1, filters: 1, tunnels: 1 }, 0, [], "Imported 1 IP address, 1 filter (switched off) and 1 tunnel."],
    [
      { ips: 2, filters: 0, tunnels: 1 },
      3,
      ["Tunnel x was not restored: That synced tunnel is too large."],
      "Imported 2 IP addresses, 0 filters (switched off) and 1 tunnel. 3 already here, left as they are. Tunnel x was not restored: That synced tunnel is too large.",
    ],
  ])("import %j", (added, skipped, notes, text) => {
    expect(import_message({ added, skipped, notes })).toBe(text);
  });

  it("names the file after the UTC date", () => {
    expect(backup_file_name(new Date(Date.UTC(2026, 0, 2, 23, 59)))).toBe("larkspan-backup-2026-01-02.json");
  });
});

describe("sync texts", () => {
  it("the set-aside note is singular for one tunnel", () => {
    expect(set_aside_note(1)).toBe(
      "1 tunnel was removed from your account elsewhere. It stays on this computer, not synced.",
    );
    expect(set_aside_note(2)).toBe(
      "2 tunnels were removed from your account elsewhere. They stay on this computer, not synced.",
    );
  });

  it("the filter union keeps the local element of a shared id; elements without an id count as the empty id", () => {
    expect(
      filter_union([{ id: "1", n: "l" }, "odd"], [{ id: "1", n: "r" }, { id: "2" }, { name: "no id" }, 5]),
    ).toEqual([{ id: "1", n: "l" }, "odd", { id: "2" }]);
  });
});
