import { afterEach, describe, expect, it, vi } from "vitest";
import { forget_refresh_for_tests } from "../account/session";
import { install_fake_backend, json_response, stored_session } from "../account/testing";
import { filter_list, replace_filters } from "../model/filterList";
import { blank_filter } from "../model/filters";
import { EVENT_FILTERS_SYNCED, STORE_CLOUD_SESSION } from "../native/names";
import { deferred, install_fake_native } from "../native/testing/fakeNative";
import { add_to_mine, toggle_share } from "./shareActions";
import type { SharedItem } from "./sharedItems";

afterEach(() => {
  vi.unstubAllGlobals();
  forget_refresh_for_tests();
});

function row(kind: string, name: string, body: unknown, owner_name = "bob"): SharedItem {
  return {
    id: "r1",
    ownerId: "user-2",
    ownerName: owner_name,
    kind,
    name,
    body: typeof body === "string" ? body : JSON.stringify(body),
    updatedAt: 0,
  };
}

function native(
  stores: Record<string, unknown>,
  extra: Record<string, (args: Record<string, unknown>) => unknown> = {},
) {
  return install_fake_native({
    get_store: (args) => stores[args.name as string] ?? null,
    save_store: (args) => {
      stores[args.name as string] = JSON.parse(JSON.stringify(args.value));
      return null;
    },
    ...extra,
  });
}

describe("Add to mine: IP Storage", () => {
  it("adds the addresses not yet there, counts the rest and clears their tombstones", async () => {
    const stores: Record<string, unknown> = {
      "ip-storage": [{ id: "x", address: "192.0.2.1", note: "mine", createdAt: 1 }],
      "ip-storage-deleted": { "192.0.2.2": 5, "198.51.100.9": 6 },
    };
    native(stores);
    const body = [
      { address: "192.0.2.1", note: "theirs" },
      { address: "192.0.2.2", note: "n".repeat(600) },
      { address: "192.0.2.3" },
    ];
    expect(await add_to_mine(row("ip", "IP Storage", body))).toBe(
      "Added 2 addresses to your IP Storage. (1 already there.)",
    );
    const saved = stores["ip-storage"] as Array<Record<string, unknown>>;
    expect(saved.map((entry) => entry.address)).toEqual(["192.0.2.1", "192.0.2.2", "192.0.2.3"]);
    expect(saved[0]).toEqual({ id: "x", address: "192.0.2.1", note: "mine", createdAt: 1 });
    expect((saved[1].note as string).length).toBe(500);
    expect(saved[2]).toMatchObject({ note: "", createdAt: expect.any(Number), updatedAt: expect.any(Number) });
    expect(stores["ip-storage-deleted"]).toEqual({ "198.51.100.9": 6 });
  });

  it.each([
    ["a single object is one entry", { address: "203.0.113.5", note: "one" }, "Added 1 address to your IP Storage."],
  ])("%s", async (_what, body, status) => {
    native({});
    expect(await add_to_mine(row("ip", "IP Storage", body))).toBe(status);
  });

  it.each([
    [[{ address: "192.0.2.1" }, { address: "192.0.2.1" }], "Every address in that list is already in your IP Storage."],
    [{ address: "192.0.2.1" }, "That address is already in your IP Storage."],
    [[], "That address is already in your IP Storage."],
  ])("nothing new: %j", async (body, text) => {
    const stores: Record<string, unknown> = {
      "ip-storage": [{ id: "x", address: "192.0.2.1", note: "", createdAt: 1 }],
    };
    const fake = native(stores);
    await expect(add_to_mine(row("ip", "IP Storage", body))).rejects.toBe(text);
    expect(fake.names()).not.toContain("save_store");
  });
});

describe("Add to mine: tunnels", () => {
  it("a name clash adds the tunnel under its name and the owner's", async () => {
    const fake = native(
      {},
      {
        vpn_sync_list: () => [{ name: "home", hash: "h", modified: 1 }],
        vpn_sync_write: () => null,
      },
    );
    expect(await add_to_mine(row("tunnel", "home", "[Interface]\n", "bob smith"))).toBe(
      "Added home to your VPN tunnels.",
    );
    expect(fake.calls.at(-1)).toEqual({
      name: "vpn_sync_write",
      args: { name: "home-bob-smith", text: "[Interface]\n" },
    });
  });
});

describe("Add to mine: filters", () => {
  it("goes through the save chain: a change queued before it is kept, and the new filter is off with a new id", async () => {
    const saves: unknown[] = [];
    const first = deferred<null>();
    let calls = 0;
    install_fake_native({
      save_filters: (args) => {
        saves.push(args.filters);
        calls += 1;
        return calls === 1 ? first.promise : null;
      },
    });
    const mine = { ...blank_filter("f-mine"), name: "Mine", enabled: true };
    const pending = replace_filters([mine]);
    const heard = vi.fn();
    window.addEventListener(EVENT_FILTERS_SYNCED, heard);
    const shared = { ...blank_filter("f-theirs"), name: "Theirs", enabled: true, port: "53" };
    const adding = add_to_mine(row("filter", "Theirs", shared));
    expect(filter_list.get().map((filter) => filter.name)).toEqual(["Mine", "Theirs"]);
    first.resolve(null);
    await pending;
    expect(await adding).toBe("Added Theirs to your filters. Filters are added switched off.");
    window.removeEventListener(EVENT_FILTERS_SYNCED, heard);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(saves).toHaveLength(2);
    const [, second] = saves as Array<Array<Record<string, unknown>>>;
    expect(second[0]).toEqual(mine);
    expect(second[1]).toMatchObject({ name: "Theirs", enabled: false, port: "53" });
    expect(second[1].id).not.toBe("f-theirs");
  });

  it.each([
    ['{"name":"no id"}', "That shared filter is damaged."],
    ["[]", "That shared filter is damaged."],
  ])("a damaged body %s", async (body, text) => {
    install_fake_native({});
    await expect(add_to_mine(row("filter", "x", body))).rejects.toBe(text);
  });

  it("a body that is not JSON fails with the parse error", async () => {
    install_fake_native({});
    await expect(add_to_mine(row("filter", "x", "{oops"))).rejects.toThrow(SyntaxError);
  });
});

describe("share buttons", () => {
  it("stop sharing without an account id sends nothing and says why", async () => {
    native({ [STORE_CLOUD_SESSION]: stored_session({ userId: "" }) });
    const seen = install_fake_backend(() => new Response(null, { status: 204 }));
    await expect(toggle_share({ kind: "tunnel", name: "home" }, true)).rejects.toThrow(
      "This sign-in has no account id. Sign out, then sign in again.",
    );
    expect(seen).toEqual([]);
  });

  it("shares a filter switched off and unshares by owner, kind and encoded name", async () => {
    native({ [STORE_CLOUD_SESSION]: stored_session() });
    const seen = install_fake_backend(() => json_response(201, ""));
    const filter = { ...blank_filter("f-1"), name: "Web & mail", enabled: true };
    expect(await toggle_share({ kind: "filter", name: filter.name, filter }, false)).toBe(
      "Web & mail is now shared with every account.",
    );
    expect(JSON.parse(seen[0].body!)).toEqual({
      kind: "filter",
      name: "Web & mail",
      body: JSON.stringify({ ...filter, enabled: false }),
      owner_name: "alice",
    });
    expect(await toggle_share({ kind: "filter", name: filter.name, filter }, true)).toBe("Stopped sharing Web & mail.");
    expect(seen[1]).toMatchObject({
      method: "DELETE",
      path: "/rest/v1/shared_items?owner_id=eq.user-1&kind=eq.filter&name=eq.Web%20%26%20mail",
    });
    expect(
      await toggle_share({ kind: "ip", entries: [{ id: "1", address: "192.0.2.1", note: "n", createdAt: 1 }] }, false),
    ).toBe("Your whole IP Storage (1 address) is now shared with every account.");
    expect(JSON.parse(JSON.parse(seen[2].body!).body)).toEqual([{ address: "192.0.2.1", note: "n" }]);
  });
});
