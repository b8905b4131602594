import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, install_fake_native } from "../native/testing/fakeNative";
import {
  edit_ip_storage,
  is_ip_storage_list,
  keep_newest_three,
  load_ip_storage,
  load_ip_tombstones,
  new_entry_id,
  on_ip_storage_changed,
  on_ip_storage_edited,
  save_ip_storage,
  set_address_label,
  with_ip_storage_lock,
  type IpStorageEntry,
} from "./ipStorage";

const NOW = 1_800_000_000_000;

function entry(address: string, note: string, created_at = 1000, extra: Partial<IpStorageEntry> = {}): IpStorageEntry {
  return { id: `id-${address}`, address, note, createdAt: created_at, ...extra };
}

// The native side's stores in memory, with the order of the saves and of the page events.
function install_stores(initial: Record<string, unknown> = {}) {
  const stores: Record<string, unknown> = structuredClone(initial);
  const log: string[] = [];
  const failures: Record<string, string> = {};
  const native = install_fake_native({
    get_store: (args) => stores[args.name as string] ?? null,
    save_store: (args) => {
      const name = args.name as string;
      if (failures[name]) throw failures[name];
      log.push(`save ${name}`);
      stores[name] = JSON.parse(JSON.stringify(args.value));
      return null;
    },
  });
  const stops = [on_ip_storage_changed(() => log.push("changed")), on_ip_storage_edited(() => log.push("edited"))];
  return { stores, log, failures, native, stop: () => stops.forEach((stop) => stop()) };
}

let fake: ReturnType<typeof install_stores>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
});

afterEach(() => {
  fake?.stop();
  vi.useRealTimers();
});

describe("is_ip_storage_list", () => {
  it.each([
    [[], true],
    [[{ address: "1.2.3.4" }], true],
    [[{ address: "router", note: "x", id: "a", createdAt: 1 }], true],
    [[{ address: 5 }], false],
    [[{ note: "x" }], false],
    [[null], false],
    [[["1.2.3.4"]], false],
    [{ address: "1.2.3.4" }, false],
    [null, false],
    ["[]", false],
  ])("%j is %s", (value, expected) => {
    expect(is_ip_storage_list(value)).toBe(expected);
  });
});

describe("new_entry_id", () => {
  it("is the time in base 36, - and six base-36 digits", () => {
    for (let i = 0; i < 100; i += 1) expect(new_entry_id()).toMatch(/^[0-9a-z]+-[0-9a-z]{6}$/);
    expect(Number.parseInt(new_entry_id().split("-")[0], 36)).toBe(NOW);
  });
});

describe("loading", () => {
  it.each([
    [null, []],
    [{ address: "x" }, []],
    [[{ address: 1 }], []],
    [[{ address: "1.1.1.1", note: "a" }], [{ address: "1.1.1.1", note: "a" }]],
  ])("ip-storage %j reads as %j", async (stored, expected) => {
    fake = install_stores({ "ip-storage": stored });
    expect(await load_ip_storage()).toEqual(expected);
  });

  it.each([
    [null, {}],
    [[["1.1.1.1", 5]], {}],
    [42, {}],
    [{ "1.1.1.1": 5, __proto__: 7 }, { "1.1.1.1": 5 }],
  ])("ip-storage-deleted %j reads as %j", async (stored, expected) => {
    fake = install_stores({ "ip-storage-deleted": stored });
    expect({ ...(await load_ip_tombstones()) }).toEqual(expected);
  });

  it("fails with the command's text", async () => {
    install_fake_native({
      get_store: () => {
        throw "A saved file is damaged. It was kept as ip-storage.json.bak.";
      },
    });
    await expect(load_ip_storage()).rejects.toThrow("A saved file is damaged. It was kept as ip-storage.json.bak.");
  });
});

describe("save_ip_storage", () => {
  it("writes a tombstone for a removed address and drops the one of a re-added address", async () => {
    const previous = [entry("1.1.1.1", "one"), entry("2.2.2.2", "two", 1000, { updatedAt: 2000 })];
    fake = install_stores({ "ip-storage": previous, "ip-storage-deleted": { "3.3.3.3": 500, "9.9.9.9": 600 } });
    const next = [entry("2.2.2.2", "two", 1000, { updatedAt: 2000 }), entry("3.3.3.3", "back")];

    const saved = await save_ip_storage(next, previous);

    expect(saved).toEqual([next[0], { ...next[1], updatedAt: NOW }]);
    expect(fake.stores["ip-storage"]).toEqual(saved);
    expect(fake.stores["ip-storage-deleted"]).toEqual({ "9.9.9.9": 600, "1.1.1.1": NOW });
    expect(fake.log).toEqual(["save ip-storage", "save ip-storage-deleted", "changed", "edited"]);

    fake.log.length = 0;
    vi.setSystemTime(NOW + 60_000);
    const again = await save_ip_storage(saved, saved);
    expect(again).toEqual(saved);
    expect(fake.log).toEqual(["save ip-storage", "changed", "edited"]);
  });

  it("stamps only entries whose label changed or that are new", async () => {
    const previous = [entry("a", "old"), entry("b", "same", 1000, { updatedAt: 1500 })];
    fake = install_stores({ "ip-storage": previous });
    const saved = await save_ip_storage([{ ...previous[0], note: "new" }, previous[1], entry("c", "")]);
    expect(saved.map((item) => item.updatedAt)).toEqual([NOW, 1500, NOW]);
    expect(saved[1]).toBe(previous[1]);
    expect(fake.stores["ip-storage-deleted"]).toBeUndefined();
  });

  it("reads the stored list when no previous list is given", async () => {
    fake = install_stores({ "ip-storage": [entry("gone", "x")] });
    await save_ip_storage([]);
    expect(fake.stores["ip-storage-deleted"]).toEqual({ gone: NOW });
  });

  it("takes the later entry of an address that occurs twice in the previous list", async () => {
    const previous = [entry("a", "first"), entry("a", "second")];
    fake = install_stores({});
    const saved = await save_ip_storage([entry("a", "second"), entry("a", "first")], previous);
    expect(saved.map((item) => item.updatedAt)).toEqual([undefined, NOW]);
  });

  it("keeps any address text as a plain key of the tombstones", async () => {
    fake = install_stores({});
    await save_ip_storage([], [entry("__proto__", "x"), entry("constructor", "y")]);
    expect(Object.keys(fake.stores["ip-storage-deleted"] as object)).toEqual(["__proto__", "constructor"]);
  });

  it("fires nothing and writes no tombstones when the list cannot be saved", async () => {
    fake = install_stores({ "ip-storage": [entry("a", "x")] });
    fake.failures["ip-storage"] = "Could not save.";
    await expect(save_ip_storage([])).rejects.toThrow("Could not save.");
    expect(fake.log).toEqual([]);
    expect(fake.stores["ip-storage-deleted"]).toBeUndefined();
  });

  it("fails and fires nothing when the list was saved but the tombstones were not", async () => {
    fake = install_stores({ "ip-storage": [entry("a", "x")] });
    fake.failures["ip-storage-deleted"] = "Disk full.";
    await expect(save_ip_storage([])).rejects.toThrow("Disk full.");
    expect(fake.log).toEqual(["save ip-storage"]);
    expect(fake.stores["ip-storage"]).toEqual([]);
  });
});

describe("keep_newest_three", () => {
  const list = [
    entry("a", "game", 100),
    entry("b", "game", 400),
    entry("c", "other", 50),
    entry("d", "game", 200, { updatedAt: 900 }),
    entry("e", "game", 300),
  ];

  it.each([
    ["three or fewer entries keep the list", list.slice(0, 4), "game", "a", ["a", "b", "c", "d"]],
    ["the oldest goes when a fourth is labelled", list, "game", "e", ["b", "c", "d", "e"]],
    ["the edited address stays even when it is the oldest", list, "game", "a", ["a", "b", "c", "d"]],
    ["another label is left alone", list, "other", "c", ["a", "b", "c", "d", "e"]],
  ])("%s", (_name, input, label, edited, expected) => {
    expect(keep_newest_three(input, label, edited).map((item) => item.address)).toEqual(expected);
  });

  it("keeps list order among equal times", () => {
    const equal = ["a", "b", "c", "d", "e"].map((address) => entry(address, "x", 100));
    expect(keep_newest_three(equal, "x", "e").map((item) => item.address)).toEqual(["a", "b", "e"]);
  });

  it("removes every entry of an address that goes, also those with other labels", () => {
    const input = [...list, entry("a", "kept?", 5000)];
    expect(keep_newest_three(input, "game", "e").map((item) => item.address)).toEqual(["b", "c", "d", "e"]);
  });
});

describe("set_address_label", () => {
  it("appends a new entry for an unknown address", async () => {
    fake = install_stores({ "ip-storage": [entry("a", "x")] });
    const saved = await set_address_label("8.8.8.8", "  DNS  ");
    expect(saved[1]).toEqual({
      id: expect.stringMatching(/-/),
      address: "8.8.8.8",
      note: "DNS",
      createdAt: NOW,
      updatedAt: NOW,
    });
    expect(fake.log).toEqual(["save ip-storage", "changed", "edited"]);
  });

  it("changes the label of the first entry of the address", async () => {
    fake = install_stores({ "ip-storage": [entry("a", "x"), entry("a", "y")] });
    const saved = await set_address_label("a", "z");
    expect(saved.map((item) => item.note)).toEqual(["z", "y"]);
  });

  it("removes the address's first entry for a label of spaces and writes its tombstone", async () => {
    fake = install_stores({ "ip-storage": [entry("a", "x"), entry("b", "y")] });
    const saved = await set_address_label("a", "   ");
    expect(saved.map((item) => item.address)).toEqual(["b"]);
    expect(fake.stores["ip-storage-deleted"]).toEqual({ a: NOW });
  });

  it("cuts a label of 600 characters to 500", async () => {
    fake = install_stores({});
    const saved = await set_address_label("a", "x".repeat(600));
    expect(saved[0].note).toBe("x".repeat(500));
  });

  it("gives one label to at most three addresses, dropping the oldest of the others", async () => {
    fake = install_stores({
      "ip-storage": [entry("a", "host", 100), entry("b", "host", 300), entry("c", "host", 200, { updatedAt: 250 })],
    });
    const saved = await set_address_label("d", "host");
    expect(saved.map((item) => item.address)).toEqual(["b", "c", "d"]);
    expect(fake.stores["ip-storage-deleted"]).toEqual({ a: NOW });
  });

  it("runs one save at a time, so two quick labels both survive", async () => {
    fake = install_stores({});
    await Promise.all([set_address_label("a", "one"), set_address_label("b", "two"), set_address_label("c", "three")]);
    expect((fake.stores["ip-storage"] as IpStorageEntry[]).map((item) => item.address)).toEqual(["a", "b", "c"]);
  });
});

describe("with_ip_storage_lock", () => {
  it("runs tasks one after another, and a failed task does not hold up the next", async () => {
    const first = deferred<void>();
    const order: string[] = [];
    const a = with_ip_storage_lock(async () => {
      order.push("a starts");
      await first.promise;
      order.push("a ends");
      throw new Error("a failed");
    });
    const b = with_ip_storage_lock(async () => {
      order.push("b runs");
      return 7;
    });
    await Promise.resolve();
    await Promise.resolve();
    expect(order).toEqual(["a starts"]);
    first.resolve();
    await expect(a).rejects.toThrow("a failed");
    expect(await b).toBe(7);
    expect(order).toEqual(["a starts", "a ends", "b runs"]);
  });
});

describe("edit_ip_storage", () => {
  it("saves what the change makes of the stored list and gives the change's result", async () => {
    fake = install_stores({ "ip-storage": [entry("a", "x")] });
    const result = await edit_ip_storage((current) => ({
      list: [...current, entry("b", "y")],
      result: current.length,
    }));
    expect(result).toBe(1);
    expect((fake.stores["ip-storage"] as IpStorageEntry[]).map((item) => [item.address, item.updatedAt])).toEqual([
      ["a", undefined],
      ["b", NOW],
    ]);
  });

  it("saves nothing when the change fails", async () => {
    fake = install_stores({ "ip-storage": [entry("a", "x")] });
    await expect(
      edit_ip_storage(() => {
        throw new Error("no");
      }),
    ).rejects.toThrow("no");
    expect(fake.log).toEqual([]);
  });
});
