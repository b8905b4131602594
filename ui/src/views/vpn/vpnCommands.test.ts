import { afterEach, beforeEach, describe, expect, it, test, vi } from "vitest";
import { CommandError, set_command_transport, type CommandArgs } from "../../native/invoke";
import { install_fake_native } from "../../native/testing/fakeNative";
import { delete_tunnel, wait_for_tunnel_job } from "./vpnCommands";

// How a failed call rejects: a CommandError carrying the native side's text.
const command_error = (text: string) => expect.objectContaining({ name: "CommandError", message: text });

const no_sleep = () => Promise.resolve();

describe("wait_for_tunnel_job", () => {
  it("fails with a CommandError carrying the job's text, and succeeds when the job ends without one", async () => {
    for (const error of [null, ""]) {
      install_fake_native({ vpn_set: () => null, vpn_job: () => ({ running: false, error }) });
      await expect(wait_for_tunnel_job("home", true, () => true, no_sleep)).resolves.toBeUndefined();
    }

    const jobs = [
      { running: true, error: null },
      { running: false, error: "Could not create the network adapter." },
    ];
    const native = install_fake_native({ vpn_set: () => null, vpn_job: () => jobs.shift() });
    const failure: unknown = await wait_for_tunnel_job("home", true, () => true, no_sleep).catch((caught) => caught);
    expect(failure).toBeInstanceOf(CommandError);
    expect(failure).toMatchObject({ command: "vpn_job", message: "Could not create the network adapter." });
    expect(native.names()).toEqual(["vpn_set", "vpn_job", "vpn_job"]);
  });
});

describe("delete_tunnel", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  test("a failed deletion records nothing and fails with its text", async () => {
    const native = install_fake_native({
      vpn_delete: () => {
        throw "Turn the tunnel off before deleting it.";
      },
    });
    await expect(delete_tunnel("home")).rejects.toEqual(command_error("Turn the tunnel off before deleting it."));
    expect(native.names()).toEqual(["vpn_delete"]);
  });

  test("records a tombstone, replacing an older one for the name and keeping the others", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
    const native = install_fake_native({
      vpn_delete: () => null,
      get_store: () => ({ home: 5, work: 6 }),
      save_store: () => null,
    });
    await expect(delete_tunnel("home")).resolves.toBeUndefined();
    expect(native.calls).toEqual([
      { name: "vpn_delete", args: { name: "home" } },
      { name: "get_store", args: { name: "vpn-deleted" } },
      { name: "save_store", args: { name: "vpn-deleted", value: { home: 1_700_000_000_000, work: 6 } } },
    ]);
  });

  test.each([
    ["a list", ["x"]],
    ["null", null],
    ["a text", "x"],
  ])("a stored value that is %s is replaced by a fresh object", async (_label, stored) => {
    const native = install_fake_native({ vpn_delete: () => null, get_store: () => stored, save_store: () => null });
    await delete_tunnel("home");
    const saved = native.calls.find((c) => c.name === "save_store")!;
    expect(Object.keys(saved.args.value as object)).toEqual(["home"]);
  });

  test.each(["get_store", "save_store"])("a failing %s is swallowed", async (failing) => {
    install_fake_native({
      vpn_delete: () => null,
      get_store: () => null,
      save_store: () => null,
      [failing]: () => {
        throw "A saved file is damaged.";
      },
    });
    await expect(delete_tunnel("home")).resolves.toBeUndefined();
  });
});

describe("deleting a tunnel named __proto__", () => {
  let sent: { name: string; body: string }[];
  beforeEach(() => {
    sent = [];
    // The real transport sends JSON.stringify of the arguments; so does this one.
    set_command_transport(async (name: string, args: CommandArgs) => {
      sent.push({ name, body: JSON.stringify(args) });
      return name === "get_store" ? JSON.parse('{"work": 6}') : null;
    });
  });

  test("saves its tombstone in the store", async () => {
    await delete_tunnel("__proto__");
    const saved = sent.find((call) => call.name === "save_store")!;
    const value = JSON.parse(saved.body).value;
    expect(Object.keys(value)).toEqual(["work", "__proto__"]);
    expect(typeof value["__proto__"]).toBe("number");
  });
});
