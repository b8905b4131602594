import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { forget_refresh_for_tests } from "../account/session";
import { install_fake_backend, json_response, stored_session } from "../account/testing";
import { global_filters } from "../model/globalFilters";
import { EVENT_GLOBAL_FILTERS_SYNCED, STORE_CLOUD_SESSION, fire_page_event } from "../native/names";
import { AppShell } from "../shell/AppShell";
import { install_fake_native } from "../native/testing/fakeNative";

afterEach(() => {
  vi.unstubAllGlobals();
  forget_refresh_for_tests();
  global_filters.set({ filters: [], admin: false });
});

describe("the shell's global filters", { timeout: 30_000 }, () => {
  it("loads them at start for a signed-in administrator and again on every global-filters-synced", async () => {
    const stores: Record<string, unknown> = { [STORE_CLOUD_SESSION]: stored_session() };
    install_fake_native({
      check_update: () => ({ status: "disabled", message: "", canInstall: false }),
      get_filters: () => null,
      get_settings: () => ({ updateCheck: false, lastAdapter: null }),
      data_folder: () => "/data",
      get_store: (args) => stores[args.name as string] ?? null,
      save_store: () => null,
    });
    install_fake_backend((request) => {
      if (request.path.startsWith("/rest/v1/global_filters?"))
        return json_response(200, [{ id: "g1", name: "Block", body: "{}", enabled: true }]);
      if (request.path.startsWith("/rest/v1/profiles?select=is_admin")) return json_response(200, [{ is_admin: true }]);
      return json_response(200, []);
    });
    render(<AppShell />);
    const nav = within(screen.getByRole("navigation", { name: "Main" }));
    await nav.findByRole("button", { name: "Admin" });
    expect(global_filters.get().filters.map((filter) => [filter.globalId, filter.name, filter.enabled])).toEqual([
      ["g1", "Block", true],
    ]);
    // The Admin page is there while it is shown.
    fireEvent.click(nav.getByRole("button", { name: "Admin" }));
    expect(document.querySelector('[data-view="admin"]')).not.toBeNull();

    // Signed out: the next event empties the list and takes the Admin page away.
    stores[STORE_CLOUD_SESSION] = null;
    fire_page_event(EVENT_GLOBAL_FILTERS_SYNCED);
    await waitFor(() => expect(nav.queryByRole("button", { name: "Admin" })).toBeNull());
    expect(global_filters.get()).toEqual({ filters: [], admin: false });
    expect(document.querySelector('[data-view="admin"]')).toBeNull();
    await waitFor(() => expect(nav.getByRole("button", { name: "Settings" })).toHaveAttribute("aria-current", "page"));
  });

  it("a failing load leaves no global filters and no admin flag", async () => {
    install_fake_native({
      check_update: () => ({ status: "disabled", message: "", canInstall: false }),
      get_filters: () => null,
      get_settings: () => ({ updateCheck: false, lastAdapter: null }),
      data_folder: () => "/data",
      get_store: () => stored_session(),
    });
    const seen = install_fake_backend(() => json_response(500, { message: "Down." }));
    global_filters.set({ filters: [], admin: true });
    render(<AppShell />);
    await waitFor(() => expect(seen.length).toBeGreaterThan(0));
    await waitFor(() => expect(global_filters.get().admin).toBe(false));
  });
});
