import { afterEach, describe, expect, it, vi } from "vitest";
import { forget_refresh_for_tests } from "../account/session";
import { install_fake_backend, install_store, json_response, stored_session } from "../account/testing";
import { STORE_CLOUD_SESSION } from "../native/names";
import { check_account_disabled, is_admin_account, update_profile } from "./profiles";

afterEach(() => {
  vi.unstubAllGlobals();
  forget_refresh_for_tests();
});

describe("the caller's own flags", () => {
  it.each([
    [[{ disabled: true }], true],
    [[{ disabled: "true" }], false],
    [[], false],
  ])("the disabled check reads the caller's own row: %j", async (rows, disabled) => {
    const store = install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    const seen = install_fake_backend((request) =>
      request.path.startsWith("/rest/v1/profiles") ? json_response(200, rows) : new Response(null, { status: 204 }),
    );
    expect(await check_account_disabled()).toBe(disabled);
    expect(seen[0].path).toBe("/rest/v1/profiles?select=disabled&user_id=eq.user-1&limit=1");
    // A disabled account is signed out before the answer comes.
    expect(store.session() === null).toBe(disabled);
  });

  it("the admin flag is true only for exactly true", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    install_fake_backend(() => json_response(200, [{ is_admin: 1 }]));
    expect(await is_admin_account()).toBe(false);
  });

  it("a profile change sends only the flags given, is_admin first", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    const seen = install_fake_backend(() => new Response(null, { status: 204 }));
    await update_profile("u 2", { disabled: true, isAdmin: false });
    await update_profile("u3", { disabled: false });
    expect(seen.map((request) => [request.method, request.path, request.body])).toEqual([
      ["PATCH", "/rest/v1/profiles?user_id=eq.u%202", '{"is_admin":false,"disabled":true}'],
      ["PATCH", "/rest/v1/profiles?user_id=eq.u3", '{"disabled":false}'],
    ]);
  });
});
