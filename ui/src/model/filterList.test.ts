import { beforeEach, describe, expect, it } from "vitest";
import type { Filter } from "./filters";
import { fresh_page_modules } from "../test/freshModules";

// How a failed call rejects: a CommandError carrying the native side's text.
const command_error = (text: string) => expect.objectContaining({ name: "CommandError", message: text });

type Modules = Awaited<ReturnType<typeof fresh_page_modules>>;

function named(m: Modules, id: string, name: string, enabled = false): Filter {
  return { ...m.filters.blank_filter(id), name, enabled };
}

function saved_lists(calls: { name: string; args: Record<string, unknown> }[]): Filter[][] {
  return calls.filter((call) => call.name === "save_filters").map((call) => call.args.filters as Filter[]);
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

let m: Modules;
beforeEach(async () => {
  m = await fresh_page_modules();
});

describe("replace_filters", () => {
  it("shows the new list at once and saves the lists one at a time, in order", async () => {
    const saves = [m.fake.deferred(), m.fake.deferred()];
    let next = 0;
    const native = m.fake.install_fake_native({ save_filters: () => saves[next++].promise });
    const first = [named(m, "f-1", "One")];
    const second = [...first, named(m, "f-2", "Two")];

    const done_first = m.list.replace_filters(first);
    expect(m.list.filter_list.get()).toBe(first);
    const done_second = m.list.replace_filters(second);
    expect(m.list.filter_list.get()).toBe(second);
    await tick();
    expect(saved_lists(native.calls)).toEqual([first]);

    saves[0].resolve(null);
    await done_first;
    await tick();
    expect(saved_lists(native.calls)).toEqual([first, second]);
    saves[1].resolve(null);
    await done_second;
    expect(m.list.filter_list.get()).toBe(second);
  });

  it("puts the previous list back when a lone save fails, and fails with its text", async () => {
    const before = [named(m, "f-1", "One")];
    m.fake.install_fake_native({ save_filters: () => null });
    await m.list.replace_filters(before);
    m.fake.install_fake_native({
      save_filters: () => Promise.reject("Could not save the filters."),
    });
    await expect(m.list.replace_filters([])).rejects.toEqual(command_error("Could not save the filters."));
    expect(m.list.filter_list.get()).toBe(before);
  });

  it("does not roll back when a later list was handed over, and later saves still run", async () => {
    const first_save = m.fake.deferred();
    let count = 0;
    const native = m.fake.install_fake_native({
      save_filters: () => (count++ === 0 ? first_save.promise : null),
    });
    const first = [named(m, "f-1", "One", true)];
    const second = [named(m, "f-1", "One", true), named(m, "f-2", "Two", true)];
    const done_first = m.list.replace_filters(first);
    const done_second = m.list.replace_filters(second);
    first_save.reject("The disk is full.");
    await expect(done_first).rejects.toEqual(command_error("The disk is full."));
    await done_second;
    expect(m.list.filter_list.get()).toBe(second);
    expect(saved_lists(native.calls)).toEqual([first, second]);
  });

  it("never lets a load that began before a change put an older list over it", async () => {
    const stored = m.fake.deferred();
    m.fake.install_fake_native({ get_filters: () => stored.promise, save_filters: () => null });
    const loading = m.list.load_filter_list();
    const newer = [named(m, "f-2", "Newer")];
    await m.list.replace_filters(newer);
    stored.resolve([{ id: "f-1", name: "Older" }]);
    await loading;
    expect(m.list.filter_list.get()).toBe(newer);
  });

  it("a failed save after a reload keeps the reloaded list", async () => {
    const save = m.fake.deferred();
    m.fake.install_fake_native({
      save_filters: () => save.promise,
      get_filters: () => [{ id: "f-9", name: "Synced" }],
    });
    const done = m.list.replace_filters([named(m, "f-1", "Mine")]);
    await m.list.load_filter_list();
    save.reject("Could not save the filters.");
    await expect(done).rejects.toEqual(command_error("Could not save the filters."));
    expect(m.list.filter_list.get().map((filter) => filter.name)).toEqual(["Synced"]);
  });
});

describe("load_filter_list", () => {
  it("normalises the stored list", async () => {
    m.fake.install_fake_native({ get_filters: () => [{ id: "f-1", name: "One", enabled: true }, { id: "f-2" }] });
    await m.list.load_filter_list();
    expect(m.list.filter_list.get()).toEqual([named(m, "f-1", "One", true)]);
  });

  it("leaves the list as it was when the file cannot be read", async () => {
    m.fake.install_fake_native({
      get_filters: () => Promise.reject("Your saved filters file is damaged."),
    });
    await m.list.load_filter_list();
    expect(m.list.filter_list.get()).toEqual([]);
  });
});

describe("toggle_filter", () => {
  it("flips one filter and drops a failure after the rollback", async () => {
    const start = [named(m, "f-1", "One"), named(m, "f-2", "Two", true)];
    m.fake.install_fake_native({ save_filters: () => null });
    await m.list.replace_filters(start);
    const native = m.fake.install_fake_native({ save_filters: () => Promise.reject("No.") });
    m.list.toggle_filter("f-1");
    expect(m.list.filter_list.get().map((filter) => filter.enabled)).toEqual([true, true]);
    await tick();
    expect(saved_lists(native.calls)).toHaveLength(1);
    expect(m.list.filter_list.get()).toBe(start);
  });
});

describe("hide_isp", () => {
  it("adds a switched-on Hide filter whose ISP box holds the part before the first comma", async () => {
    const native = m.fake.install_fake_native({ save_filters: () => null });
    await m.list.hide_isp("Example Net, Inc.");
    const [added] = m.list.filter_list.get();
    expect(added).toMatchObject({
      name: "Hide ISP: Example Net, Inc.",
      mode: "hide",
      isps: "Example Net",
      enabled: true,
      protocol: "any",
      direction: "any",
    });
    expect(saved_lists(native.calls)).toEqual([[added]]);
  });

  it("switches the existing filter on instead of adding a second, also for a cut name", async () => {
    m.fake.install_fake_native({ save_filters: () => null });
    const isp = `Very Long Operator ${"x".repeat(150)}`;
    await m.list.hide_isp(isp);
    const [made] = m.list.filter_list.get();
    expect(made.name).toHaveLength(80);
    expect(made.isps).toHaveLength(120);
    await m.list.replace_filters([{ ...made, enabled: false }, named(m, "f-2", "Other")]);
    await m.list.hide_isp(isp);
    const list = m.list.filter_list.get();
    expect(list).toHaveLength(2);
    expect(list[0]).toEqual({ ...made, enabled: true });
  });

  it("fails with the save's text", async () => {
    m.fake.install_fake_native({ save_filters: () => Promise.reject("Could not save.") });
    await expect(m.list.hide_isp("Example")).rejects.toEqual(command_error("Could not save."));
    expect(m.list.filter_list.get()).toEqual([]);
  });
});

describe("watch_address", () => {
  it("makes a Watching filter the only enabled one and shows Capture once saved", async () => {
    m.fake.install_fake_native({ save_filters: () => null });
    await m.list.replace_filters([named(m, "f-1", "One", true), named(m, "f-2", "Two", true)]);
    m.view.show_view("devices");
    await m.list.watch_address("192.168.1.20");
    const list = m.list.filter_list.get();
    expect(list.map((filter) => [filter.name, filter.enabled])).toEqual([
      ["One", false],
      ["Two", false],
      ["Watching 192.168.1.20", true],
    ]);
    expect(list[2]).toMatchObject({ mode: "show", direction: "any", address: "192.168.1.20" });
    expect(m.view.active_view.get()).toBe("capture");
  });

  it("reuses an existing Watching filter with its own settings", async () => {
    m.fake.install_fake_native({ save_filters: () => null });
    const existing = { ...named(m, "f-1", "Watching 10.0.0.5"), mode: "hide" as const, address: "10.0.0.0/8" };
    await m.list.replace_filters([existing, named(m, "f-2", "Two", true)]);
    await m.list.watch_address("10.0.0.5");
    expect(m.list.filter_list.get()).toEqual([{ ...existing, enabled: true }, named(m, "f-2", "Two", false)]);
  });

  it("drops a failure: the list comes back and the view stays", async () => {
    const before = [named(m, "f-1", "One", true)];
    m.fake.install_fake_native({ save_filters: () => null });
    await m.list.replace_filters(before);
    m.fake.install_fake_native({ save_filters: () => Promise.reject("No.") });
    m.view.show_view("devices");
    await expect(m.list.watch_address("192.168.1.20")).resolves.toBeUndefined();
    expect(m.list.filter_list.get()).toBe(before);
    expect(m.view.active_view.get()).toBe("devices");
  });
});
