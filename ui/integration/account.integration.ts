// The page's account client (the same modules the page runs) against the real sync server.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { rename_account, request_password_reset, sign_in, sign_out, sign_up } from "../src/account/account";
import { RESET_ADDRESS } from "../src/account/config";
import { check_account_disabled } from "../src/sharing/profiles";
import { check_backend_reply, send_backend_request, set_backend_for_tests } from "../src/account/request";
import {
  forget_refresh_for_tests,
  get_valid_token,
  load_cloud_session,
  save_cloud_session,
} from "../src/account/session";
import { STORE_CLOUD_SESSION } from "../src/native/names";
import { set_command_transport } from "../src/native/invoke";
import { DEV_KEY, start_server, type RunningServer } from "./server";

// The native side's stores, in memory.
const stores: Record<string, unknown> = {};
set_command_transport(async (name, args) => {
  if (name === "get_store") return stores[args.name as string] ?? null;
  if (name === "save_store") {
    stores[args.name as string] = JSON.parse(JSON.stringify(args.value));
    return null;
  }
  throw `unexpected command ${name}`;
});

const real_fetch = globalThis.fetch;
let requests: string[] = [];
globalThis.fetch = ((url: string, init?: RequestInit) => {
  requests.push(`${init?.method ?? "GET"} ${new URL(url).pathname}`);
  return real_fetch(url, init);
}) as typeof fetch;

let server: RunningServer;
beforeAll(async () => {
  server = await start_server();
  set_backend_for_tests(server.origin, DEV_KEY);
});
afterAll(() => server.stop());
afterEach(() => {
  vi.useRealTimers();
  forget_refresh_for_tests();
  requests = [];
});

async function read_own_rows(token: string) {
  const reply = await check_backend_reply(
    await send_backend_request("/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=10000", { token }),
  );
  return JSON.parse(await reply.text());
}

describe("the account client against the sync server", () => {
  it("signs up, signs in, renames and signs out", async () => {
    const created = await sign_up("alice", "alice@example.org", "correct horse");
    expect("session" in created).toBe(true);
    expect(stores[STORE_CLOUD_SESSION]).toMatchObject({
      username: "alice",
      email: "alice@example.org",
      filtersHash: null,
    });
    await sign_out();
    expect(stores[STORE_CLOUD_SESSION]).toBeNull();

    await expect(sign_in("alice", "wrong horse")).rejects.toThrow("Wrong username or password.");
    const session = await sign_in("ALICE", "correct horse");
    expect(session.username).toBe("alice");
    expect(await check_account_disabled()).toBe(false);
    const renamed = await rename_account("alicia");
    expect(renamed.username).toBe("alicia");
    expect((await load_cloud_session())?.username).toBe("alicia");
    const token = session.accessToken;
    await sign_out();
    // The server ended the session: its token no longer reads anything.
    await expect(read_own_rows(token)).rejects.toThrow("Your session has ended. Sign in again.");
  });

  it("refreshes at 60,000 ms left and not at 60,001", async () => {
    await sign_up("bob", "bob@example.org", "correct horse");
    const stored = (await load_cloud_session())!;
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now());
    await save_cloud_session({ ...stored, expiresAt: Date.now() + 60_001 });
    requests = [];
    expect((await get_valid_token()).token).toBe(stored.accessToken);
    expect(requests).toEqual([]);

    await save_cloud_session({ ...stored, expiresAt: Date.now() + 60_000 });
    const renewed = await get_valid_token();
    expect(requests).toEqual(["POST /auth/v1/token"]);
    expect(renewed.session.refreshToken).not.toBe(stored.refreshToken);
    expect(renewed.session.username).toBe("bob");
    expect(await read_own_rows(renewed.token)).toEqual([]);
  });

  it("two refreshes falling due together share one request and stay signed in", async () => {
    await sign_up("carol", "carol@example.org", "correct horse");
    const stored = (await load_cloud_session())!;
    await save_cloud_session({ ...stored, accessToken: "" });
    requests = [];
    const [first, second] = await Promise.all([get_valid_token(), get_valid_token()]);
    expect(first.token).toBe(second.token);
    expect(requests).toEqual(["POST /auth/v1/token"]);
    expect(await load_cloud_session()).not.toBeNull();
    expect(await read_own_rows(first.token)).toEqual([]);
  });

  it("a refused refresh signs out", async () => {
    await sign_up("dave", "dave@example.org", "correct horse");
    const stored = (await load_cloud_session())!;
    await save_cloud_session({ ...stored, accessToken: "", refreshToken: "no longer valid" });
    await expect(get_valid_token()).rejects.toThrow("Your session has ended. Sign in again.");
    expect(stores[STORE_CLOUD_SESSION]).toBeNull();
  });

  it("resets the password through the outbox link", async () => {
    await sign_up("erin", "erin@example.org", "correct horse");
    await sign_out();
    await request_password_reset("erin@example.org");
    const link = server.outbox_links().find((found) => found.startsWith(`${RESET_ADDRESS}#token=`));
    expect(link).toBeDefined();
    // What the reset page does with the link's token.
    const reset = await fetch(`${server.origin}/auth/v1/reset`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ token: link!.split("#token=")[1], password: "new password" }),
    });
    expect(reset.status).toBe(200);
    await expect(sign_in("erin", "correct horse")).rejects.toThrow("Wrong username or password.");
    expect((await sign_in("erin", "new password")).username).toBe("erin");
  });
});

describe("with e-mail confirmation", () => {
  let confirming: RunningServer;
  beforeAll(async () => {
    confirming = await start_server(["--confirm-email"]);
    set_backend_for_tests(confirming.origin, DEV_KEY);
  });
  afterAll(async () => {
    await confirming.stop();
    set_backend_for_tests(server.origin, DEV_KEY);
  });

  it("signs up, waits for the link, then signs in", async () => {
    await save_cloud_session(null);
    expect(await sign_up("frank", "frank@example.org", "correct horse")).toEqual({ confirmEmail: true });
    expect(stores[STORE_CLOUD_SESSION]).toBeNull();
    await expect(sign_in("frank", "correct horse")).rejects.toThrow(
      "Confirm your email address first. Open the email we sent you.",
    );
    const [link] = confirming.outbox_links();
    expect((await fetch(link)).status).toBe(200);
    expect((await sign_in("frank", "correct horse")).username).toBe("frank");
  });
});
