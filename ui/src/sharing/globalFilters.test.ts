import { afterEach, describe, expect, it, vi } from "vitest";
import { install_fake_backend, install_store, json_response, stored_session } from "../account/testing";
import { forget_refresh_for_tests } from "../account/session";
import { blank_filter } from "../model/filters";
import { EVENT_GLOBAL_FILTERS_SYNCED, STORE_CLOUD_SESSION } from "../native/names";
import {
  global_filter_body,
  global_filter_from_row,
  load_global_filters,
  set_global_filter_override,
} from "./globalFilters";

afterEach(() => {
  vi.unstubAllGlobals();
  forget_refresh_for_tests();
});

describe("global filter rows", () => {
  it("a row's body gives the filter's fields; the row's id, name and flag win", () => {
    const body = JSON.stringify({
      id: "other",
      name: "other",
      enabled: false,
      mode: "hide",
      port: "443",
      colour: "red",
    });
    expect(global_filter_from_row("g1", "Block", true, body)).toEqual({
      ...blank_filter("g1"),
      name: "Block",
      enabled: true,
      mode: "hide",
      port: "443",
      globalId: "g1",
    });
  });

  it.each(["not json", "null", "[1]", ""])("a body %j gives the defaults of a new filter", (body) => {
    expect(global_filter_from_row("g2", "Plain", false, body)).toEqual({
      ...blank_filter("g2"),
      name: "Plain",
      globalId: "g2",
    });
  });

  it("the body leaves out id, name, enabled and globalId, in record order", () => {
    const filter = { ...blank_filter("f-1"), name: "N", enabled: true, port: "80", globalId: "g" };
    expect(global_filter_body(filter)).toBe(
      '{"mode":"show","protocol":"any","direction":"any","port":"80","address":"","countries":"","isps":"","minBytes":"","maxBytes":"","hex":""}',
    );
  });
});

describe("load_global_filters", () => {
  it("applies the caller's overrides, a null override leaving the row's flag, and reads the caller's own admin flag", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    const seen = install_fake_backend((request) => {
      if (request.path.startsWith("/rest/v1/global_filters?"))
        return json_response(200, [
          { id: "a", name: "A", body: "{}", enabled: true },
          { id: "b", name: "B", body: "{}", enabled: true },
          { id: "c", name: "C", body: "{}", enabled: false },
        ]);
      if (request.path.startsWith("/rest/v1/global_filter_overrides?"))
        return json_response(200, [
          { filter_id: "a", enabled: false },
          { filter_id: "b", enabled: null },
        ]);
      return json_response(200, [{ is_admin: true }]);
    });
    const loaded = await load_global_filters();
    expect(loaded.admin).toBe(true);
    expect(loaded.filters.map((filter) => [filter.globalId, filter.enabled])).toEqual([
      ["a", false],
      ["b", true],
      ["c", false],
    ]);
    expect(seen.map((request) => request.path)).toContain(
      "/rest/v1/profiles?select=is_admin&user_id=eq.user-1&limit=1",
    );
  });

  it("a failing part fails the whole", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    install_fake_backend((request) =>
      request.path.includes("overrides") ? json_response(500, { message: "Broken." }) : json_response(200, []),
    );
    await expect(load_global_filters()).rejects.toThrow("Broken.");
  });
});

describe("set_global_filter_override", () => {
  it("writes the caller's override and announces it", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    const seen = install_fake_backend(() => new Response(null, { status: 201 }));
    const heard = vi.fn();
    window.addEventListener(EVENT_GLOBAL_FILTERS_SYNCED, heard);
    await set_global_filter_override("g1", false);
    window.removeEventListener(EVENT_GLOBAL_FILTERS_SYNCED, heard);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(seen[0].path).toBe("/rest/v1/global_filter_overrides?on_conflict=user_id,filter_id");
    expect(seen[0].headers.Prefer).toBe("resolution=merge-duplicates,return=minimal");
    expect(JSON.parse(seen[0].body!)).toEqual({ user_id: "user-1", filter_id: "g1", enabled: false });
  });

  it("without an account id nothing is sent", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session({ userId: "" }) });
    const seen = install_fake_backend(() => new Response(null, { status: 201 }));
    await expect(set_global_filter_override("g1", true)).rejects.toThrow(
      "This sign-in has no account id. Sign out, then sign in again.",
    );
    expect(seen).toEqual([]);
  });
});
