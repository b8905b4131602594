// Sharing, global filters and the administrator's checks through the real sync server: several
// accounts, each on a computer of its own (its own stores, filter file and tunnels), using the
// same modules the page runs.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sign_out, sign_up } from "../src/account/account";
import { SyncError } from "../src/account/request";
import { forget_refresh_for_tests, load_cloud_session, save_cloud_session } from "../src/account/session";
import { filter_list, load_filter_list } from "../src/model/filterList";
import { blank_filter, type Filter } from "../src/model/filters";
import { global_filters } from "../src/model/globalFilters";
import { set_command_transport } from "../src/native/invoke";
import { EVENT_FILTERS_SYNCED, EVENT_GLOBAL_FILTERS_SYNCED, STORE_CLOUD_SESSION } from "../src/native/names";
import { refresh_global_filters } from "../src/sharing/globalFilterState";
import {
  edit_global_filter,
  load_global_filters,
  publish_global_filter,
  retire_global_filter,
  set_global_filter_override,
} from "../src/sharing/globalFilters";
import { check_account_disabled, is_admin_account, list_profiles, update_profile } from "../src/sharing/profiles";
import { add_to_mine, toggle_share } from "../src/sharing/shareActions";
import { list_shared_items, remove_shared_item, unshare_item } from "../src/sharing/sharedItems";
import { NO_USER_ID_TEXT } from "../src/sharing/tables";
import { set_backend_for_tests } from "../src/account/request";
import { DEV_KEY, start_server, type RunningServer } from "./server";

// The page fires its events on window; in Node an EventTarget stands in for it.
const page_window = new EventTarget();
(globalThis as unknown as { window: EventTarget }).window = page_window;
const heard: string[] = [];
for (const name of [EVENT_FILTERS_SYNCED, EVENT_GLOBAL_FILTERS_SYNCED])
  page_window.addEventListener(name, () => heard.push(name));

const TUNNEL = `[Interface]
PrivateKey = GIhZflf1ThMZK98j0oOC1EcaTts7Bljdb+QVsnDqJ18=
Address = 10.0.0.2/32

[Peer]
PublicKey = ddAmWS7Q8XxXA95D4ydIpdm3MdH++X+Gf6EEVeqCoEQ=
AllowedIPs = 0.0.0.0/0
Endpoint = 192.0.2.10:51820
`;

// One computer: its stores, its filter file and its tunnel folder.
interface Computer {
  stores: Record<string, unknown>;
  filters: unknown;
  tunnels: Map<string, string>;
  writes: string[];
}

function computer(): Computer {
  return { stores: {}, filters: null, tunnels: new Map(), writes: [] };
}

let here: Computer = computer();
set_command_transport(async (name, args) => {
  switch (name) {
    case "get_store":
      return here.stores[args.name as string] ?? null;
    case "save_store":
      here.stores[args.name as string] = JSON.parse(JSON.stringify(args.value));
      return null;
    case "get_filters":
      return here.filters;
    case "save_filters":
      here.filters = JSON.parse(JSON.stringify(args.filters));
      return null;
    case "vpn_sync_list":
      return [...here.tunnels.keys()].sort().map((tunnel) => ({ name: tunnel, hash: "h", modified: 1 }));
    case "vpn_sync_read":
      return here.tunnels.get(args.name as string);
    case "vpn_sync_write":
      here.tunnels.set(args.name as string, args.text as string);
      here.writes.push(args.name as string);
      return null;
  }
  throw `unexpected command ${name}`;
});

// Sits down at a computer: its stores and its filter list become the page's.
async function at(next: Computer): Promise<void> {
  here = next;
  forget_refresh_for_tests();
  await load_filter_list();
}

const filter = (id: string, name: string, extra: Partial<Filter> = {}): Filter => ({
  ...blank_filter(id),
  name,
  ...extra,
});

let server: RunningServer;
const alice = computer();
const bob = computer();
const root = computer();

beforeAll(async () => {
  server = await start_server(["--admin", "root"]);
  set_backend_for_tests(server.origin, DEV_KEY);
  for (const [place, name] of [
    [alice, "alice"],
    [bob, "bob"],
    [root, "root"],
  ] as const) {
    await at(place);
    await sign_up(name, `${name}@example.org`, "correct horse");
  }
});
afterAll(() => server.stop());

describe("sharing between two accounts", () => {
  it("Alice shares a tunnel, a filter and her IP Storage; Bob adds copies; Alice stops sharing", async () => {
    await at(alice);
    alice.tunnels.set("home", TUNNEL);
    alice.filters = [filter("f-dns", "DNS", { port: "53", enabled: true })];
    alice.stores["ip-storage"] = [
      { id: "1", address: "192.0.2.1", note: "router", createdAt: 1 },
      { id: "2", address: "192.0.2.2", note: "printer", createdAt: 1 },
    ];
    await load_filter_list();
    const dns = filter_list.get()[0];
    expect(await toggle_share({ kind: "tunnel", name: "home" }, false)).toBe("home is now shared with every account.");
    expect(await toggle_share({ kind: "filter", name: "DNS", filter: dns }, false)).toBe(
      "DNS is now shared with every account.",
    );
    expect(await toggle_share({ kind: "ip", entries: alice.stores["ip-storage"] as never }, false)).toBe(
      "Your whole IP Storage (2 addresses) is now shared with every account.",
    );
    // Sharing again replaces the row's body.
    await toggle_share({ kind: "filter", name: "DNS", filter: { ...dns, port: "5353" } }, false);
    // Rows written in the same millisecond have no fixed order among themselves.
    const alices = (await list_shared_items()).sort((a, b) => a.kind.localeCompare(b.kind));
    const alice_id = (await load_cloud_session())!.userId;
    expect(alices.map((row) => [row.kind, row.name, row.ownerName, row.ownerId === alice_id])).toEqual([
      ["filter", "DNS", "alice", true],
      ["ip", "IP Storage", "alice", true],
      ["tunnel", "home", "alice", true],
    ]);
    expect(JSON.parse(alices[0].body)).toMatchObject({ id: "f-dns", port: "5353", enabled: false });
    expect(alices[0].updatedAt).toBeGreaterThan(0);

    await at(bob);
    bob.tunnels.set("home", "bob's own");
    bob.stores["ip-storage"] = [{ id: "9", address: "192.0.2.1", note: "bob's", createdAt: 1 }];
    bob.filters = [filter("f-bob", "Bob's")];
    await load_filter_list();
    const seen_by_bob = await list_shared_items();
    const bob_id = (await load_cloud_session())!.userId;
    expect(seen_by_bob.every((row) => row.ownerId !== bob_id)).toBe(true);
    const of_kind = (kind: string) => seen_by_bob.find((row) => row.kind === kind)!;

    expect(await add_to_mine(of_kind("ip"))).toBe("Added 1 address to your IP Storage. (1 already there.)");
    expect((bob.stores["ip-storage"] as Array<{ address: string; note: string }>).map((entry) => entry.note)).toEqual([
      "bob's",
      "printer",
    ]);
    await expect(add_to_mine(of_kind("ip"))).rejects.toBe("Every address in that list is already in your IP Storage.");

    expect(await add_to_mine(of_kind("tunnel"))).toBe("Added home to your VPN tunnels.");
    expect(bob.writes).toEqual(["home-alice"]);
    expect(bob.tunnels.get("home")).toBe("bob's own");
    expect(bob.tunnels.get("home-alice")).toBe(TUNNEL);

    heard.length = 0;
    expect(await add_to_mine(of_kind("filter"))).toBe("Added DNS to your filters. Filters are added switched off.");
    expect(heard).toEqual([EVENT_FILTERS_SYNCED]);
    const bobs_filters = bob.filters as Filter[];
    expect(bobs_filters.map((saved) => [saved.name, saved.enabled, saved.port])).toEqual([
      ["Bob's", false, ""],
      ["DNS", false, "5353"],
    ]);
    expect(bobs_filters[1].id).not.toBe("f-dns");
    expect(filter_list.get()).toEqual(bobs_filters);

    // Bob can neither unshare nor remove Alice's rows.
    await expect(remove_shared_item(of_kind("tunnel").id)).rejects.toThrow("You can only change your own rows.");
    expect(await list_shared_items()).toHaveLength(3);

    await at(alice);
    expect(await toggle_share({ kind: "tunnel", name: "home" }, true)).toBe("Stopped sharing home.");
    expect(await toggle_share({ kind: "ip", entries: [] }, true)).toBe("Stopped sharing your IP Storage.");
    await at(bob);
    expect((await list_shared_items()).map((row) => row.name)).toEqual(["DNS"]);
    // Copies already made stay.
    expect(bob.tunnels.has("home-alice")).toBe(true);
  });
});

describe("global filters", () => {
  it("an administrator publishes, edits and retires; each account switches its own", async () => {
    await at(root);
    heard.length = 0;
    await publish_global_filter(filter("f-x", "Hide ads", { mode: "hide", isps: "Ads Inc", enabled: true }));
    expect(heard).toEqual([EVENT_GLOBAL_FILTERS_SYNCED]);
    const published = await load_global_filters();
    expect(published.admin).toBe(true);
    expect(published.filters).toHaveLength(1);
    const [row] = published.filters;
    expect(row).toMatchObject({ name: "Hide ads", mode: "hide", isps: "Ads Inc", enabled: true, id: row.globalId });

    await at(alice);
    const for_alice = await load_global_filters();
    expect(for_alice.admin).toBe(false);
    expect(for_alice.filters[0].enabled).toBe(true);
    await set_global_filter_override(row.globalId, false);
    expect((await load_global_filters()).filters[0].enabled).toBe(false);
    await expect(publish_global_filter(filter("f-y", "Mine"))).rejects.toThrow("Only an administrator can do that.");
    await expect(retire_global_filter(row.globalId)).rejects.toThrow("Only an administrator can do that.");

    await at(root);
    await edit_global_filter(row.globalId, filter("ignored", "Hide more ads", { mode: "hide", enabled: false }));

    await at(alice);
    // Alice's own switch still decides for her.
    expect((await load_global_filters()).filters.map((one) => [one.name, one.enabled])).toEqual([
      ["Hide more ads", false],
    ]);
    await at(bob);
    expect((await load_global_filters()).filters[0].enabled).toBe(false);
    await set_global_filter_override(row.globalId, true);
    await refresh_global_filters();
    expect(global_filters.get().filters.map((one) => one.enabled)).toEqual([true]);
    expect(global_filters.get().admin).toBe(false);

    await at(root);
    await retire_global_filter(row.globalId);
    await at(bob);
    await refresh_global_filters();
    expect(global_filters.get()).toEqual({ filters: [], admin: false });
  });

  it("signed out, the shell has no global filters and no admin flag", async () => {
    await at(root);
    await refresh_global_filters();
    expect(global_filters.get().admin).toBe(true);
    await at(computer());
    await refresh_global_filters();
    expect(global_filters.get()).toEqual({ filters: [], admin: false });
  });
});

describe("the administrator's checks", () => {
  it("flags come from the caller's own profile row, also for an administrator who reads every row", async () => {
    await at(root);
    const profiles = await list_profiles();
    expect(profiles.map((profile) => [profile.username, profile.isAdmin, profile.disabled])).toEqual([
      ["alice", false, false],
      ["bob", false, false],
      ["root", true, false],
    ]);
    expect(profiles.every((profile) => profile.createdAt > 0)).toBe(true);
    expect(await is_admin_account()).toBe(true);

    // A second administrator and a disabled account older than root change nothing for root.
    const alice_id = profiles[0].userId;
    const bob_id = profiles[1].userId;
    await update_profile(alice_id, { isAdmin: true });
    await update_profile(bob_id, { disabled: true });
    expect(await is_admin_account()).toBe(true);
    expect(await check_account_disabled()).toBe(false);
    expect((await load_cloud_session())?.username).toBe("root");

    await at(alice);
    expect(await is_admin_account()).toBe(true);
    expect((await list_profiles()).map((profile) => profile.username)).toEqual(["alice", "bob", "root"]);
    await update_profile(alice_id, { isAdmin: false });
    expect(await is_admin_account()).toBe(false);
    expect((await list_profiles()).map((profile) => profile.username)).toEqual(["alice"]);
    await expect(update_profile(alice_id, { isAdmin: true })).rejects.toThrow("Only an administrator can do that.");

    // Bob is disabled: every table refuses him, and the opening check signs him out.
    await at(bob);
    await expect(list_shared_items()).rejects.toThrow("This account has been disabled.");
    expect(await check_account_disabled()).toBe(true);
    expect(bob.stores[STORE_CLOUD_SESSION]).toBeNull();

    await at(root);
    await update_profile(bob_id, { disabled: false });
    expect((await list_profiles())[1].disabled).toBe(false);
  });
});

describe("refused actions", () => {
  it("without an account id no share request is sent; signed out nothing is sent", async () => {
    const nobody = computer();
    await at(nobody);
    await expect(list_shared_items()).rejects.toThrow("You are not signed in.");
    await expect(toggle_share({ kind: "tunnel", name: "home" }, true)).rejects.toThrow("You are not signed in.");

    await at(root);
    const session = (await load_cloud_session())!;
    await save_cloud_session({ ...session, userId: "" });
    const before = (await list_shared_items()).length;
    for (const shared_now of [true, false]) {
      const refused = toggle_share({ kind: "filter", name: "DNS", filter: filter("f", "DNS") }, shared_now);
      await expect(refused).rejects.toThrow(NO_USER_ID_TEXT);
      await expect(refused).rejects.toBeInstanceOf(SyncError);
    }
    await expect(unshare_item("filter", "DNS")).rejects.toThrow(NO_USER_ID_TEXT);
    await expect(set_global_filter_override("any", true)).rejects.toThrow(NO_USER_ID_TEXT);
    expect((await list_shared_items()).length).toBe(before);
    await save_cloud_session(session);
    await sign_out();
    await expect(list_shared_items()).rejects.toThrow("You are not signed in.");
  });
});
