import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORE_CLOUD_SESSION } from "../native/names";
import { deferred } from "../native/testing/fakeNative";
import { forget_refresh_for_tests, get_valid_token, load_cloud_session, session_from_auth_reply } from "./session";
import { install_fake_backend, install_store, json_response, stored_session, token_reply } from "./testing";

const NOW = 1_800_000_000_000;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  forget_refresh_for_tests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const renewed = token_reply({ access_token: "access-2", refresh_token: "refresh-2" });

describe("get_valid_token", () => {
  it.each([
    [60_001, false],
    [60_000, true],
    [0, true],
  ])("with %i ms left refreshes: %s", async (left, refreshes) => {
    const store = install_store({ [STORE_CLOUD_SESSION]: stored_session({ expiresAt: NOW + left }) });
    const seen = install_fake_backend(() => json_response(200, renewed));
    const { token } = await get_valid_token();
    expect(token).toBe(refreshes ? "access-2" : "access-1");
    expect(seen.length).toBe(refreshes ? 1 : 0);
    if (refreshes) {
      expect(seen[0].path).toBe("/auth/v1/token?grant_type=refresh_token");
      expect(seen[0].method).toBe("POST");
      expect(JSON.parse(seen[0].body!)).toEqual({ refresh_token: "refresh-1" });
      expect(store.session()).toMatchObject({
        accessToken: "access-2",
        refreshToken: "refresh-2",
        expiresAt: NOW + 3_600_000,
        filtersHash: "hash",
        lastSync: 1_700_000_000_000,
      });
    }
  });

  it("refreshes an empty access token whatever expiresAt says", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session({ accessToken: "", expiresAt: NOW + 10_000_000 }) });
    const seen = install_fake_backend(() => json_response(200, renewed));
    expect((await get_valid_token()).token).toBe("access-2");
    expect(seen.length).toBe(1);
  });

  it("shares one refresh between callers that find it due together", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session({ expiresAt: NOW }) });
    const answer = deferred<Response>();
    const seen = install_fake_backend(() => answer.promise);
    const first = get_valid_token();
    const second = get_valid_token();
    const third = get_valid_token();
    await vi.waitFor(() => expect(seen.length).toBe(1));
    answer.resolve(json_response(200, renewed));
    const tokens = (await Promise.all([first, second, third])).map((valid) => valid.token);
    expect(tokens).toEqual(["access-2", "access-2", "access-2"]);
    expect(seen.length).toBe(1);
  });

  it.each([400, 401])("a refresh refused with %i signs out and reports the message", async (status) => {
    const store = install_store({ [STORE_CLOUD_SESSION]: stored_session({ expiresAt: NOW }) });
    install_fake_backend(() => json_response(status, { message: "Your session has ended. Sign in again." }));
    await expect(get_valid_token()).rejects.toThrow("Your session has ended. Sign in again.");
    expect(store.session()).toBeNull();
  });

  it("another refusal keeps the record; no reply at all keeps it too", async () => {
    const record = stored_session({ expiresAt: NOW });
    const store = install_store({ [STORE_CLOUD_SESSION]: record });
    install_fake_backend(() => json_response(500, "not json"));
    await expect(get_valid_token()).rejects.toThrow("The sync server answered with status 500.");
    expect(store.session()).toEqual(record);
    install_fake_backend(() => Promise.reject(new TypeError("Failed to fetch")));
    await expect(get_valid_token()).rejects.toThrow("Could not reach the sync server. Check your internet connection.");
    expect(store.session()).toEqual(record);
  });

  it.each([
    ["a sign-out", null],
    ["another sign-in", stored_session({ email: "bob@example.org", refreshToken: "bob-1" })],
  ])("%s while a refresh runs is kept, whatever the refresh answers", async (_what, meanwhile) => {
    for (const status of [200, 401]) {
      forget_refresh_for_tests();
      const store = install_store({ [STORE_CLOUD_SESSION]: stored_session({ expiresAt: NOW }) });
      const answer = deferred<Response>();
      const seen = install_fake_backend(() => answer.promise);
      const token = get_valid_token();
      await vi.waitFor(() => expect(seen.length).toBe(1));
      store.stores[STORE_CLOUD_SESSION] = meanwhile;
      answer.resolve(json_response(status, status === 200 ? renewed : { message: "Sign in again." }));
      await expect(token).rejects.toThrow(status === 200 ? "You are not signed in." : "Sign in again.");
      expect(store.session()).toEqual(meanwhile);
    }
  });

  it("fails with the not-signed-in text without a record", async () => {
    install_store();
    await expect(get_valid_token()).rejects.toThrow("You are not signed in.");
  });
});

describe("load_cloud_session", () => {
  it.each([
    [null, false],
    [[], false],
    [{ email: "a@b" }, false],
    [{ refreshToken: "r" }, false],
    [{ refreshToken: 1, email: "a@b" }, false],
    [{ refreshToken: "", email: "" }, true],
  ])("%j signed in: %s", async (value, signed_in) => {
    install_store({ [STORE_CLOUD_SESSION]: value });
    const session = await load_cloud_session();
    expect(session !== null).toBe(signed_in);
    if (session) {
      expect(session).toEqual({
        email: "",
        username: "",
        userId: "",
        accessToken: "",
        refreshToken: "",
        expiresAt: 0,
        filtersHash: null,
        lastSync: null,
      });
    }
  });
});

describe("session_from_auth_reply", () => {
  it("takes the reply first, then the previous record, then what was typed", () => {
    const previous = { ...stored_session(), filtersHash: "h", lastSync: 5 };
    expect(
      session_from_auth_reply({ refresh_token: "r" }, { email: "typed@x", username: "typed" }, previous),
    ).toMatchObject({
      email: "alice@example.org",
      username: "alice",
      userId: "user-1",
      accessToken: "",
      refreshToken: "r",
      expiresAt: NOW + 3_600_000,
      filtersHash: "h",
      lastSync: 5,
    });
    expect(session_from_auth_reply({ username: "server", expires_in: 10 }, { username: "typed" })).toEqual({
      email: "",
      username: "server",
      userId: "",
      accessToken: "",
      refreshToken: "",
      expiresAt: NOW + 10_000,
      filtersHash: null,
      lastSync: null,
    });
  });
});
