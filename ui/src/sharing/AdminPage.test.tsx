import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { forget_refresh_for_tests } from "../account/session";
import { install_fake_backend, install_store, json_response, stored_session } from "../account/testing";
import { STORE_CLOUD_SESSION } from "../native/names";
import { ACCOUNTS_TEXT, AdminPage, EVERYTHING_SHARED_TEXT } from "./AdminPage";

const card = (heading: string) =>
  within(screen.getByRole("heading", { name: heading }).closest(".card") as HTMLElement);

afterEach(() => {
  vi.unstubAllGlobals();
  forget_refresh_for_tests();
});

const profiles = [
  { user_id: "u1", username: "alice", is_admin: true, disabled: false, created_at: "2026-01-02T03:04:05.000Z" },
  { user_id: "u2", username: "bob", is_admin: false, disabled: true, created_at: "not a date" },
];
const shared = [
  { id: "s1", owner_id: "u2", owner_name: "bob", kind: "ip", name: "IP Storage", body: "[1,2,3]", updated_at: "" },
  { id: "s2", owner_id: "u2", owner_name: "", kind: "tunnel", name: "home", body: "", updated_at: "" },
  { id: "s3", owner_id: "u2", owner_name: "bob", kind: "filter", name: "Web", body: "{}", updated_at: "" },
];

describe("AdminPage", { timeout: 30_000 }, () => {
  it("lists accounts and shared rows; the controls change profiles and remove rows, then reload", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    const seen = install_fake_backend((request) => {
      if (request.method !== "GET") return new Response(null, { status: 204 });
      return json_response(200, request.path.startsWith("/rest/v1/profiles") ? profiles : shared);
    });
    render(<AdminPage />);
    expect(screen.getByText("Loading…")).toBeInTheDocument();
    expect(screen.getByText("Nobody has shared anything.")).toBeInTheDocument();
    expect(screen.getByText(ACCOUNTS_TEXT)).toBeInTheDocument();
    expect(screen.getByText(EVERYTHING_SHARED_TEXT)).toBeInTheDocument();
    const accounts = card("Accounts");
    await waitFor(() => expect(accounts.getAllByRole("listitem")).toHaveLength(2));
    const [first, second] = accounts.getAllByRole("listitem");
    expect(first.textContent).toMatch(/^alice · joined .+Admin.*Disable$/);
    expect(second.textContent).toBe("bob · joined unknown · disabledAdminEnable");
    expect(screen.getByRole("switch", { name: "Admin: alice" })).toBeChecked();
    const rows = card("Everything shared").getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      "IP · IP Storage (3 addresses) by bobRemove",
      "Tunnel · home by unknownRemove",
      "Filter · Web by bobRemove",
    ]);

    await userEvent.click(screen.getByRole("switch", { name: "Admin: bob" }));
    await userEvent.click(screen.getByRole("button", { name: "Enable" }));
    await userEvent.click(screen.getAllByRole("button", { name: "Remove" })[1]);
    await waitFor(() => expect(seen.filter((request) => request.method !== "GET")).toHaveLength(3));
    const changes = seen.filter((request) => request.method !== "GET");
    expect(changes.map((request) => [request.method, request.path, request.body])).toEqual([
      ["PATCH", "/rest/v1/profiles?user_id=eq.u2", '{"is_admin":true}'],
      ["PATCH", "/rest/v1/profiles?user_id=eq.u2", '{"disabled":false}'],
      ["DELETE", "/rest/v1/shared_items?id=eq.s2", undefined],
    ]);
    expect(changes[0].headers.Prefer).toBe("return=minimal");
    await waitFor(() => expect(seen.filter((request) => request.method === "GET")).toHaveLength(8));
  });

  it("a failed load shows its message and ends Loading…", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    install_fake_backend(() => json_response(403, { message: "Only an administrator can do that." }));
    render(<AdminPage />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Only an administrator can do that.");
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(screen.getByText("No accounts found.")).toBeInTheDocument();
  });
});
