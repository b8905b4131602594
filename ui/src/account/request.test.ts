import { afterEach, describe, expect, it, vi } from "vitest";
import { call_account_function, check_backend_reply, send_backend_request } from "./request";
import { TEST_KEY, install_fake_backend, json_response } from "./testing";

afterEach(() => vi.unstubAllGlobals());

describe("send_backend_request", () => {
  it("sends the key, the bearer and the JSON type, then the extra headers", async () => {
    const seen = install_fake_backend(() => json_response(200, {}));
    await send_backend_request("/rest/v1/x?a=1", { headers: { Prefer: "return=minimal", authorization: "Bearer t" } });
    expect(seen[0].path).toBe("/rest/v1/x?a=1");
    expect(seen[0].method).toBe("GET");
    expect(seen[0].headers).toEqual({
      apikey: TEST_KEY,
      authorization: "Bearer t",
      "Content-Type": "application/json",
      Prefer: "return=minimal",
    });
    await send_backend_request("/p", { method: "POST", body: "{}", token: "tok" });
    expect(seen[1].headers.Authorization).toBe("Bearer tok");
  });
});

describe("check_backend_reply", () => {
  it.each([
    [401, { message: "Only message" }, "Only message"],
    [400, { msg: 5, message: "ignored" }, "The sync server answered with status 400."],
    [400, { msg: "", message: false, error_description: "described", error: "e" }, "described"],
    [403, { error: "plain" }, "plain"],
    [500, "not json", "The sync server answered with status 500."],
    [404, [], "The sync server answered with status 404."],
  ])("%i %j gives %s", async (status, body, message) => {
    install_fake_backend(() => json_response(status, body));
    await expect(check_backend_reply(await send_backend_request("/x"))).rejects.toThrow(message);
  });
});

describe("call_account_function", () => {
  it("puts the action first and sends the user token only when given", async () => {
    const seen = install_fake_backend(() => json_response(200, { username: "b" }));
    expect(await call_account_function("rename", { username: "b" }, "user-token")).toEqual({ username: "b" });
    expect(seen[0].body).toBe('{"action":"rename","username":"b"}');
    expect(seen[0].headers["x-user-token"]).toBe("user-token");
    expect(seen[0].headers.Authorization).toBe(`Bearer ${TEST_KEY}`);
    await call_account_function("login", { username: "a", password: "p" });
    expect(seen[1].headers["x-user-token"]).toBeUndefined();
  });

  it.each([
    [200, { error: "That username is taken. Choose another one." }, "That username is taken. Choose another one."],
    [500, "<html>", "The sync server answered with status 500."],
    [400, { message: "not looked at" }, "The sync server answered with status 400."],
  ])("%i %j fails with %s", async (status, body, message) => {
    install_fake_backend(() => json_response(status, body));
    await expect(call_account_function("login", {})).rejects.toThrow(message);
  });
});
