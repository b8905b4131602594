import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { forget_refresh_for_tests } from "../account/session";
import { install_fake_backend, json_response, stored_session, type SeenRequest } from "../account/testing";
import { blank_filter } from "../model/filters";
import { STORE_CLOUD_SESSION } from "../native/names";
import { install_fake_native } from "../native/testing/fakeNative";
import { SHARE_TEXT, SharePanel } from "./SharePanel";

afterEach(() => {
  vi.unstubAllGlobals();
  forget_refresh_for_tests();
});

const session = stored_session();
const shared_row = (id: string, owner_id: string, kind: string, name: string, body: string, owner_name = "bob") => ({
  id,
  owner_id,
  owner_name,
  kind,
  name,
  body,
  updated_at: "2026-01-02T03:04:05.000Z",
});

// The text of each row in one part of the panel, in order.
const row_texts = (region: string) =>
  within(screen.getByRole("region", { name: region }))
    .getAllByRole("listitem")
    .map((item) => item.textContent);

function setup(rows: unknown[], local: { tunnels?: string[]; filters?: unknown[]; ips?: unknown[] } = {}) {
  install_fake_native({
    get_store: (args) =>
      args.name === STORE_CLOUD_SESSION ? session : args.name === "ip-storage" ? (local.ips ?? null) : null,
    get_filters: () => local.filters ?? null,
    vpn_sync_list: () => (local.tunnels ?? []).map((name) => ({ name, hash: "h", modified: 1 })),
    vpn_sync_read: () => "[Interface]\n",
  });
  let answer: (request: SeenRequest) => Response = () => json_response(200, rows);
  const seen = install_fake_backend((request) => answer(request));
  return { seen, answer_with: (next: (request: SeenRequest) => Response) => (answer = next) };
}

describe("SharePanel", { timeout: 30_000 }, () => {
  it("with nothing loaded shows both empty texts", async () => {
    setup([]);
    render(<SharePanel session={session} />);
    expect(screen.getByRole("heading", { name: "Share with other accounts" })).toBeInTheDocument();
    expect(screen.getByText(SHARE_TEXT)).toBeInTheDocument();
    expect(screen.getByText("Nothing to share yet. Add a tunnel, filter or IP address first.")).toBeInTheDocument();
    expect(screen.getByText("Nobody has shared anything yet.")).toBeInTheDocument();
  });

  it("lists the user's items with their buttons and the other accounts' rows", async () => {
    const filters = [
      { ...blank_filter("f-1"), name: "Web" },
      { ...blank_filter("f-2"), name: "Web" },
    ];
    const rows = [
      shared_row("r1", "user-2", "ip", "IP Storage", '[{"address":"1.1.1.1"},{"address":"1.1.1.2"}]', ""),
      shared_row("r2", "user-1", "filter", "Web", "{}", "alice"),
      shared_row("r3", "user-2", "ip", "IP Storage", '{"address":"1.1.1.1"}'),
      shared_row("r4", "user-2", "ip", "Broken list", "not json"),
      shared_row("r5", "user-2", "tunnel", "office", "[Interface]"),
      shared_row("r6", "user-2", "other", "odd", "{}"),
    ];
    setup(rows, { tunnels: ["home"], filters, ips: [{ id: "1", address: "10.0.0.1", note: "", createdAt: 1 }] });
    render(<SharePanel session={session} />);
    await screen.findByText("Tunnel · home");
    expect(row_texts("Yours")).toEqual([
      "Tunnel · homeShare",
      "IP Storage · 1 addressShare",
      "Filter · WebStop sharing",
      "Filter · WebStop sharing",
    ]);
    expect(row_texts("Shared by other accounts")).toEqual([
      "IP Storage · 2 addresses by unknownAdd to mine",
      "IP Storage · 1 address by bobAdd to mine",
      "IP Storage · Broken list by bobAdd to mine",
      "Tunnel · office by bobAdd to mine",
      "Filter · odd by bobAdd to mine",
    ]);
  });

  it("an action shows its status and reloads; a failure shows its message and keeps the lists", async () => {
    const { seen, answer_with } = setup([], { tunnels: ["home"] });
    render(<SharePanel session={session} />);
    await userEvent.click(await screen.findByRole("button", { name: "Share" }));
    await screen.findByText("home is now shared with every account.");
    const methods = () => seen.map((request) => request.method);
    await waitFor(() => expect(methods()).toEqual(["GET", "POST", "GET"]));
    expect(JSON.parse(seen[1].body!)).toEqual({
      kind: "tunnel",
      name: "home",
      body: "[Interface]\n",
      owner_name: "alice",
    });

    answer_with(() => json_response(500, { message: "The database is down." }));
    await userEvent.click(screen.getByRole("button", { name: "Share" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The database is down.");
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("Tunnel · home")).toBeInTheDocument();
    expect(methods()).toEqual(["GET", "POST", "GET", "POST"]);
  });
});
