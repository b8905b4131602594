// Two simulated computers syncing one account through the real sync server: the page's own
// sync modules, each computer's native side in memory (integration/computers.ts).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { sign_in, sign_out, sign_up } from "../src/account/account";
import { check_backend_reply, send_backend_request, set_backend_for_tests } from "../src/account/request";
import { forget_refresh_for_tests, get_valid_token, load_cloud_session } from "../src/account/session";
import {
  STORE_CLOUD_SESSION,
  STORE_IP_STORAGE,
  STORE_IP_STORAGE_DELETED,
  STORE_VPN_DELETED,
} from "../src/native/names";
import { fingerprint_text } from "../src/sync/fingerprint";
import { remote_time } from "../src/account/remoteTime";
import { sync_now } from "../src/sync/syncRun";
import { upsert_sync_items } from "../src/sync/tables";
import { record_tunnel_tombstone } from "../src/model/tunnelTombstones";
import { filter_list, replace_filters } from "../src/model/filterList";
import type { Filter } from "../src/model/filters";
import { new_computer, on, tunnel_hash, tunnel_text, type Computer } from "./computers";
import { DEV_KEY, start_server, type RunningServer } from "./server";

const real_fetch = globalThis.fetch;
let requests: string[] = [];
globalThis.fetch = ((url: string, init?: RequestInit) => {
  const address = new URL(url);
  requests.push(`${init?.method ?? "GET"} ${address.pathname}`);
  return real_fetch(url, init);
}) as typeof fetch;

let server: RunningServer;
beforeAll(async () => {
  server = await start_server();
  set_backend_for_tests(server.origin, DEV_KEY);
});
afterAll(() => server.stop());
beforeEach(() => {
  forget_refresh_for_tests();
  requests = [];
});

let accounts = 0;
// A fresh account, signed in on two fresh computers.
async function two_computers(): Promise<[Computer, Computer]> {
  accounts += 1;
  const username = `user${accounts}`;
  const a = new_computer("a");
  const b = new_computer("b");
  await on(a, () => sign_up(username, `${username}@example.org`, "correct horse"));
  await on(b, () => sign_in(username, "correct horse"));
  return [a, b];
}

const sync = (computer: Computer) => on(computer, () => sync_now());
const token = (computer: Computer) => on(computer, async () => (await get_valid_token()).token);

async function rows(computer: Computer, path: string): Promise<Record<string, unknown>[]> {
  const reply = await check_backend_reply(await send_backend_request(path, { token: await token(computer) }));
  return JSON.parse(await reply.text());
}

const ip_rows = (computer: Computer) =>
  rows(computer, "/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=10000");
const item_rows = (computer: Computer, kind: string) =>
  rows(computer, `/rest/v1/sync_items?kind=eq.${kind}&select=name,fingerprint,body,updated_at,deleted&limit=1000`);

async function row_time(computer: Computer, address: string): Promise<number> {
  const row = (await ip_rows(computer)).find((found) => found.address === address);
  return remote_time(row?.updated_at);
}

function entry(address: string, note: string, time: number, id = `id-${address}`) {
  return { address, createdAt: time, id, note, updatedAt: time };
}

function ips(computer: Computer): { address: string; note: string; updatedAt?: number }[] {
  return (computer.stores[STORE_IP_STORAGE] as { address: string; note: string }[] | undefined) ?? [];
}

const labels = (computer: Computer) => Object.fromEntries(ips(computer).map((found) => [found.address, found.note]));
const writes = () => requests.filter((request) => !request.startsWith("GET"));

const OLD = 1_600_000_000_000;

describe("IP Storage between two computers", () => {
  it("an entry travels to the other computer and a quiet run changes nothing", async () => {
    const [a, b] = await two_computers();
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.1", "router", OLD)];
    expect(await sync(a)).toEqual({ added: 0, sent: 1, removed: 0, notes: [] });

    expect(await sync(b)).toEqual({ added: 1, sent: 0, removed: 0, notes: [] });
    const time = await row_time(a, "192.0.2.1");
    expect(ips(b)).toEqual([
      { address: "192.0.2.1", createdAt: time, id: expect.any(String), note: "router", updatedAt: time },
    ]);
    expect(b.events).toContain("ip-storage-changed");
    expect(b.events).not.toContain("ip-storage-edited");

    // Nothing changed anywhere: counters 0, no write request, the tombstone stores emptied,
    // the list not rewritten, lastSync updated.
    const before = (await on(b, load_cloud_session))!.lastSync!;
    b.calls = [];
    requests = [];
    expect(await sync(b)).toEqual({ added: 0, sent: 0, removed: 0, notes: [] });
    expect(writes()).toEqual([]);
    expect(b.calls.filter((call) => call.startsWith("save_store"))).toEqual([
      `save_store ${STORE_IP_STORAGE_DELETED}`,
      `save_store ${STORE_VPN_DELETED}`,
      `save_store ${STORE_CLOUD_SESSION}`,
    ]);
    expect(b.stores[STORE_IP_STORAGE_DELETED]).toEqual({});
    expect((await on(b, load_cloud_session))!.lastSync).toBeGreaterThanOrEqual(before);
  });

  it("a newer label in the account replaces the local one; an older one is overwritten from here", async () => {
    const [a, b] = await two_computers();
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.1", "old", OLD), entry("192.0.2.2", "mine", Date.now() + 60_000)];
    b.stores[STORE_IP_STORAGE] = [entry("192.0.2.1", "new", Date.now()), entry("192.0.2.2", "theirs", OLD)];
    await sync(b);
    // 192.0.2.1: the row (stamped now) is newer than a's label; 192.0.2.2: a's label is newer.
    expect(await sync(a)).toEqual({ added: 0, sent: 1, removed: 0, notes: [] });
    const time = await row_time(a, "192.0.2.1");
    expect(ips(a)).toEqual([
      { address: "192.0.2.1", createdAt: OLD, id: "id-192.0.2.1", note: "new", updatedAt: time },
      entry("192.0.2.2", "mine", ips(a)[1].updatedAt!),
    ]);
    expect((await ip_rows(a)).map((row) => [row.address, row.label])).toEqual(
      expect.arrayContaining([
        ["192.0.2.1", "new"],
        ["192.0.2.2", "mine"],
      ]),
    );
  });

  it("a label changed here and in the account at the same millisecond keeps the local label", async () => {
    const [a, b] = await two_computers();
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.9", "account", OLD)];
    await sync(a);
    const time = await row_time(a, "192.0.2.9");
    b.stores[STORE_IP_STORAGE] = [entry("192.0.2.9", "local", time)];
    expect(await sync(b)).toEqual({ added: 0, sent: 1, removed: 0, notes: [] });
    expect(labels(b)).toEqual({ "192.0.2.9": "local" });
    expect((await ip_rows(a))[0].label).toBe("local");
  });

  it("the same label at another time sends nothing and changes nothing", async () => {
    const [a, b] = await two_computers();
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.3", "same", OLD)];
    await sync(a);
    b.stores[STORE_IP_STORAGE] = [entry("192.0.2.3", "same", OLD + 5)];
    b.calls = [];
    requests = [];
    expect(await sync(b)).toEqual({ added: 0, sent: 0, removed: 0, notes: [] });
    expect(writes()).toEqual([]);
    expect(b.calls).not.toContain(`save_store ${STORE_IP_STORAGE}`);
  });

  it("tombstones go both ways: removed here, the row is marked deleted and the entry leaves the other computer", async () => {
    const [a, b] = await two_computers();
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.4", "gone", OLD), entry("192.0.2.5", "stays", OLD)];
    await sync(a);
    await sync(b);
    // Removed on b now: the tombstone is newer than the row.
    b.stores[STORE_IP_STORAGE] = ips(b).filter((found) => found.address === "192.0.2.5");
    b.stores[STORE_IP_STORAGE_DELETED] = { "192.0.2.4": Date.now() + 1_000 };
    expect(await sync(b)).toEqual({ added: 0, sent: 0, removed: 1, notes: [] });
    expect(b.stores[STORE_IP_STORAGE_DELETED]).toEqual({});
    expect((await ip_rows(a)).find((row) => row.address === "192.0.2.4")).toMatchObject({ deleted: true });

    // a: the account's deletion is at or after the entry's time, so the entry goes.
    expect(await sync(a)).toEqual({ added: 0, sent: 0, removed: 0, notes: [] });
    expect(labels(a)).toEqual({ "192.0.2.5": "stays" });
    expect(a.events).toContain("ip-storage-changed");
  });

  it("a tombstone at the same millisecond as the row wins; an entry changed after a deletion comes back", async () => {
    const [a, b] = await two_computers();
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.6", "tie", OLD), entry("192.0.2.7", "back", OLD)];
    await sync(a);
    const tie = await row_time(a, "192.0.2.6");
    b.stores[STORE_IP_STORAGE_DELETED] = { "192.0.2.6": tie };
    expect(await sync(b)).toEqual({ added: 1, sent: 0, removed: 1, notes: [] });
    expect(labels(b)).toEqual({ "192.0.2.7": "back" });

    // 192.0.2.7 is deleted in the account, then changed on a after that deletion: pushed again.
    b.stores[STORE_IP_STORAGE] = [];
    b.stores[STORE_IP_STORAGE_DELETED] = { "192.0.2.7": Date.now() + 1_000 };
    await sync(b);
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.7", "changed later", Date.now() + 60_000)];
    expect(await sync(a)).toEqual({ added: 0, sent: 1, removed: 0, notes: [] });
    expect((await ip_rows(a)).find((row) => row.address === "192.0.2.7")).toMatchObject({
      label: "changed later",
      deleted: false,
    });
    expect(await sync(b)).toMatchObject({ added: 1 });
    expect(labels(b)).toEqual({ "192.0.2.7": "changed later" });
  });

  it("a row deleted at the very millisecond of the entry's time removes the entry", async () => {
    const [a, b] = await two_computers();
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.8", "x", OLD)];
    await sync(a);
    b.stores[STORE_IP_STORAGE_DELETED] = { "192.0.2.8": Date.now() + 1_000 };
    await sync(b);
    const deleted_at = await row_time(a, "192.0.2.8");
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.8", "x", deleted_at)];
    expect(await sync(a)).toEqual({ added: 0, sent: 0, removed: 0, notes: [] });
    expect(ips(a)).toEqual([]);
  });

  it("an entry removed here, with the account row never written, is neither sent nor marked", async () => {
    const [a] = await two_computers();
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.10", "stale", OLD)];
    a.stores[STORE_IP_STORAGE_DELETED] = { "192.0.2.10": OLD + 1 };
    requests = [];
    expect(await sync(a)).toEqual({ added: 0, sent: 0, removed: 0, notes: [] });
    expect(ips(a)).toEqual([]);
    expect(writes()).toEqual([]);
  });

  it("an edit saved while the step writes to the account is kept, and so is its tombstone", async () => {
    const [a, b] = await two_computers();
    a.stores[STORE_IP_STORAGE] = [entry("192.0.2.11", "from a", OLD)];
    await sync(a);
    b.stores[STORE_IP_STORAGE] = [entry("192.0.2.12", "b's own", OLD), entry("192.0.2.13", "to delete", OLD)];
    b.stores[STORE_IP_STORAGE_DELETED] = { "192.0.2.99": OLD };
    // While b's step pushes, the user deletes 192.0.2.13 and adds 192.0.2.14 (as
    // save_ip_storage stores them).
    const real = globalThis.fetch;
    globalThis.fetch = (async (url: string, init?: RequestInit) => {
      if (init?.method === "POST" && String(url).includes("/rest/v1/ip_entries")) {
        b.stores[STORE_IP_STORAGE] = [entry("192.0.2.12", "b's own", OLD), entry("192.0.2.14", "new here", Date.now())];
        b.stores[STORE_IP_STORAGE_DELETED] = { "192.0.2.99": OLD, "192.0.2.13": Date.now() + 60_000 };
      }
      return real(url, init);
    }) as typeof fetch;
    try {
      expect(await sync(b)).toEqual({ added: 1, sent: 2, removed: 0, notes: [] });
    } finally {
      globalThis.fetch = real;
    }
    expect(labels(b)).toEqual({ "192.0.2.12": "b's own", "192.0.2.14": "new here", "192.0.2.11": "from a" });
    // The consumed tombstone went; the one recorded during the step stays for the next run.
    expect(Object.keys(b.stores[STORE_IP_STORAGE_DELETED] as object)).toEqual(["192.0.2.13"]);
    expect(await sync(b)).toEqual({ added: 0, sent: 1, removed: 1, notes: [] });
    expect((await ip_rows(b)).find((row) => row.address === "192.0.2.13")).toMatchObject({ deleted: true });
  });
});

// Keys in the sorted order the native side stores them in, so that fingerprints of lists
// read back from it match.
const filter = (id: string, name: string) => ({
  address: "",
  countries: "",
  direction: "any",
  enabled: true,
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

describe("filters between two computers", () => {
  it("the first runs keep both sets with the note; then each side's change travels whole", async () => {
    const [a, b] = await two_computers();
    a.filters = [filter("f-a", "From a"), filter("f-same", "Same id on a")];
    b.filters = [filter("f-b", "From b"), filter("f-same", "Same id on b")];
    expect(await sync(a)).toEqual({ added: 0, sent: 1, removed: 0, notes: [] });

    expect(await sync(b)).toEqual({
      added: 0,
      sent: 1,
      removed: 0,
      notes: ["Filters had changed in two places, so both sets were kept."],
    });
    const union = [filter("f-b", "From b"), filter("f-same", "Same id on b"), filter("f-a", "From a")];
    expect(b.filters).toEqual(union);
    expect(b.events).toContain("filters-synced");
    expect((await on(b, load_cloud_session))!.filtersHash).toBe(await fingerprint_text(JSON.stringify(union)));

    // Only the account changed for a: the list is taken, counted as added.
    expect(await sync(a)).toEqual({ added: 3, sent: 0, removed: 0, notes: [] });
    expect(a.filters).toEqual(union);

    // Only a changed: uploaded; b takes it.
    a.filters = [filter("f-a", "From a, renamed")];
    expect(await sync(a)).toEqual({ added: 0, sent: 1, removed: 0, notes: [] });
    expect(await sync(b)).toEqual({ added: 1, sent: 0, removed: 0, notes: [] });
    expect(b.filters).toEqual([filter("f-a", "From a, renamed")]);
  });

  it("goes through the page's filter save chain: a change the user makes meanwhile is kept, both sets next run", async () => {
    const [a, b] = await two_computers();
    a.filters = [filter("f-a", "From a")];
    await sync(a);
    b.filters = [filter("f-b", "From b")];
    const users_list = [filter("f-b", "From b"), filter("f-user", "Added meanwhile")] as Filter[];
    b.before = (name) => {
      if (name !== "get_filters") return;
      b.before = undefined;
      // The user adds a filter in the Filters view right after the step read the list.
      void replace_filters(users_list);
    };
    expect(await sync(b)).toEqual({ added: 0, sent: 0, removed: 0, notes: [] });
    expect(b.filters).toEqual(users_list);
    expect(filter_list.get()).toEqual(users_list);
    expect(await sync(b)).toEqual({
      added: 0,
      sent: 1,
      removed: 0,
      notes: ["Filters had changed in two places, so both sets were kept."],
    });
    expect(b.filters).toEqual([...users_list, filter("f-a", "From a")]);
    expect(filter_list.get().map((found) => found.id)).toEqual(["f-b", "f-user", "f-a"]);
  });

  it("an empty list with no row in the account sends nothing", async () => {
    const [a] = await two_computers();
    expect(await sync(a)).toEqual({ added: 0, sent: 0, removed: 0, notes: [] });
    expect(await item_rows(a, "filters")).toEqual([]);
  });

  it("a damaged row is overwritten when only this computer changed, else the run fails before the tunnels", async () => {
    const [a, b] = await two_computers();
    a.filters = [filter("f-1", "One")];
    await sync(a);
    // A damaged body under the fingerprint a remembers: only a's own list changes after it.
    const damaged = async () => {
      const remembered = (await on(a, load_cloud_session))!.filtersHash!;
      await upsert_sync_items(await token(a), "filters", [{ name: "all", fingerprint: remembered, body: "{not json" }]);
    };

    await damaged();
    a.filters = [filter("f-1", "One"), filter("f-2", "Two")];
    expect(await sync(a)).toMatchObject({ sent: 1 });
    expect(JSON.parse(String((await item_rows(a, "filters"))[0].body))).toEqual(a.filters);

    await damaged();
    b.tunnels.set("home", { text: tunnel_text("10.0.0.2/32"), modified: OLD });
    const last = (await on(b, load_cloud_session))!.lastSync;
    await expect(sync(b)).rejects.toThrow("The filter list in your account is damaged.");
    expect(await item_rows(b, "tunnel")).toEqual([]);
    expect((await on(b, load_cloud_session))!.lastSync).toBe(last);
  });
});

describe("tunnels between two computers", () => {
  it("a tunnel travels, a newer copy replaces the older, and a deletion reaches the account", async () => {
    const [a, b] = await two_computers();
    a.tunnels.set("home", { text: tunnel_text("10.0.0.2/32"), modified: OLD });
    expect(await sync(a)).toEqual({ added: 0, sent: 1, removed: 0, notes: [] });
    const [row] = await item_rows(a, "tunnel");
    expect(row).toMatchObject({ name: "home", fingerprint: tunnel_hash(tunnel_text("10.0.0.2/32")), deleted: false });

    expect(await sync(b)).toEqual({ added: 1, sent: 0, removed: 0, notes: [] });
    expect(b.tunnels.get("home")!.text).toBe(tunnel_text("10.0.0.2/32"));

    a.tunnels.set("home", { text: tunnel_text("10.0.0.3/32"), modified: Date.now() + 60_000 });
    expect(await sync(a)).toMatchObject({ sent: 1 });
    b.tunnels.get("home")!.modified = OLD;
    expect(await sync(b)).toEqual({ added: 1, sent: 0, removed: 0, notes: [] });
    expect(b.tunnels.get("home")!.text).toBe(tunnel_text("10.0.0.3/32"));

    // Deleted on b since the last run: the row is marked deleted with an empty body.
    b.tunnels.delete("home");
    await on(b, () => record_tunnel_tombstone("home", Date.now() + 120_000));
    expect(await sync(b)).toEqual({ added: 0, sent: 0, removed: 1, notes: [] });
    expect(await item_rows(b, "tunnel")).toEqual([expect.objectContaining({ name: "home", body: "", deleted: true })]);
    expect(b.stores[STORE_VPN_DELETED]).toEqual({});

    // a's file last changed before that deletion: set aside, kept, neither pushed nor removed.
    a.tunnels.get("home")!.modified = OLD;
    requests = [];
    expect(await sync(a)).toEqual({
      added: 0,
      sent: 0,
      removed: 0,
      notes: ["1 tunnel was removed from your account elsewhere. It stays on this computer, not synced."],
    });
    expect(a.tunnels.has("home")).toBe(true);
    expect(writes().filter((request) => request.includes("sync_items"))).toEqual([]);
  });

  it("two set-aside tunnels give the plural note; a deletion at the file's very time sets it aside", async () => {
    const [a, b] = await two_computers();
    a.tunnels.set("one", { text: tunnel_text("10.0.1.1/32"), modified: OLD });
    a.tunnels.set("two", { text: tunnel_text("10.0.1.2/32"), modified: OLD });
    await sync(a);
    await sync(b);
    b.tunnels.clear();
    await on(b, () => record_tunnel_tombstone("one", Date.now() + 60_000));
    await on(b, () => record_tunnel_tombstone("two", Date.now() + 60_000));
    expect(await sync(b)).toMatchObject({ removed: 2 });
    const deleted_at = remote_time((await item_rows(a, "tunnel")).find((row) => row.name === "one")!.updated_at);
    a.tunnels.get("one")!.modified = deleted_at;
    expect((await sync(a)).notes).toEqual([
      "2 tunnels were removed from your account elsewhere. They stay on this computer, not synced.",
    ]);
  });

  it("a tunnel that is on keeps its file, says so in a note, and the run completes", async () => {
    const [a, b] = await two_computers();
    a.tunnels.set("work", { text: tunnel_text("10.0.2.1/32"), modified: Date.now() + 60_000 });
    await sync(a);
    b.tunnels.set("work", { text: tunnel_text("10.0.2.9/32"), modified: OLD, on: true });
    const result = await sync(b);
    expect(result.notes).toEqual(["work: work is on. Turn it off, then sync again."]);
    expect(b.tunnels.get("work")!.text).toBe(tunnel_text("10.0.2.9/32"));
    expect((await on(b, load_cloud_session))!.lastSync).not.toBeNull();
  });

  it("a tunnel deleted while the step runs keeps its tombstone for the next run", async () => {
    const [a] = await two_computers();
    a.tunnels.set("keep", { text: tunnel_text("10.0.3.1/32"), modified: OLD });
    a.tunnels.set("later", { text: tunnel_text("10.0.3.2/32"), modified: OLD });
    await sync(a);
    a.stores[STORE_VPN_DELETED] = { old: OLD };
    a.before = (name, args) => {
      if (name === "get_store" && args.name === STORE_VPN_DELETED) {
        a.before = undefined;
        // The user deletes a tunnel right after the step read the tombstones (the VPN view's
        // delete_tunnel records its tombstone).
        void record_tunnel_tombstone("later", Date.now() + 60_000);
      }
    };
    await sync(a);
    expect(Object.keys(a.stores[STORE_VPN_DELETED] as object)).toEqual(["later"]);
  });
});

describe("a sign-out during a run", () => {
  it("is never undone by the run saving the session it started with", async () => {
    const [a] = await two_computers();
    a.tunnels.set("home", { text: tunnel_text("10.0.0.2/32"), modified: OLD });
    // The user signs out just before the run's last step, which then finds no session.
    a.before = async (name, args) => {
      if (name === "save_store" && args.name === STORE_VPN_DELETED) {
        a.before = undefined;
        await sign_out();
      }
    };
    expect(await sync(a)).toEqual({ added: 0, sent: 1, removed: 0, notes: [] });
    expect(a.stores[STORE_CLOUD_SESSION]).toBeNull();
  });
});
