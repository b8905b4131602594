import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENT_GLOBAL_FILTERS_SYNCED, STORE_CLOUD_SESSION } from "../native/names";
import { AccountPanel, ACCOUNT_TEXT } from "./AccountPanel";
import { USERNAME_HINT } from "./useAccountView";
import { forget_refresh_for_tests } from "../account/session";
import { set_sync_runner } from "../sync/syncRunner";
import {
  install_fake_backend,
  install_store,
  json_response,
  stored_session,
  token_reply,
  type SeenRequest,
} from "../account/testing";

const tokens = token_reply({ username: "Alice" });

let events: number;
const count = () => events++;
beforeEach(() => {
  forget_refresh_for_tests();
  events = 0;
  window.addEventListener(EVENT_GLOBAL_FILTERS_SYNCED, count);
});
afterEach(() => {
  window.removeEventListener(EVENT_GLOBAL_FILTERS_SYNCED, count);
  vi.unstubAllGlobals();
});

function backend(routes: Record<string, (request: SeenRequest) => Response>) {
  return install_fake_backend((request) => {
    const path = request.path.split("?")[0];
    const body = request.body ? JSON.parse(request.body) : {};
    const route = routes[`${path}:${body.action ?? ""}`] ?? routes[path];
    return route ? route(request) : json_response(404, { message: "no route" });
  });
}

const field = (name: string) => screen.getByLabelText(name);

// Typing is slow on a loaded machine; these limits only guard against a hang.
describe("AccountPanel", { timeout: 30_000 }, () => {
  it("signed out: the sign-in form after the opening check, and the mode buttons", async () => {
    install_store();
    render(<AccountPanel />);
    expect(screen.getByRole("heading", { name: "Account sync (optional)" })).toBeInTheDocument();
    expect(screen.getByText(ACCOUNT_TEXT)).toBeInTheDocument();
    await screen.findByRole("button", { name: "Sign in" });
    expect(field("Username")).toHaveAttribute("autocomplete", "username");
    expect(field("Password")).toHaveAttribute("autocomplete", "current-password");
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Enter your username and password.");

    await userEvent.type(field("Username"), "alice");
    await userEvent.type(field("Password"), "secret");
    await userEvent.click(screen.getByRole("button", { name: "Create account" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(field("Username")).toHaveValue("alice");
    expect(field("Password")).toHaveValue("");
    expect(screen.getByText(USERNAME_HINT)).toBeInTheDocument();
    expect(screen.getByText("At least 8 characters. The app does not save it.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Back to sign in" }));
    await userEvent.click(screen.getByRole("button", { name: "Forgot password?" }));
    expect(screen.getByText("We send a reset link to this address.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Send reset email" })).toBeInTheDocument();
  });

  it("create: the checks in order, then a sign-up that waits for the e-mail link", async () => {
    const store = install_store();
    const seen = backend({
      "/functions/v1/account:signup": () => json_response(200, { user: { id: "u" }, username: "alice" }),
    });
    render(<AccountPanel />);
    await userEvent.click(await screen.findByRole("button", { name: "Create account" }));
    const submit = () => userEvent.click(screen.getAllByRole("button", { name: "Create account" })[0]);
    const cases: Array<[string, string, string, string, string]> = [
      ["al", "", "", "", `Username: ${USERNAME_HINT}`],
      ["alice", "no-at", "", "", "Enter a valid email address."],
      ["alice", "a@", "short", "", "The password needs at least 8 characters."],
      ["alice", "a@", "\u{1F511}\u{1F511}\u{1F511}\u{1F511}", "", "The password needs at least 8 characters."],
      ["alice", "a@", "long enough", "different", "The two passwords do not match."],
    ];
    for (const [name, email, password, confirm, text] of cases) {
      for (const [label, value] of [
        ["Username", name],
        ["Email", email],
        ["Password", password],
        ["Confirm password", confirm],
      ]) {
        await userEvent.clear(field(label));
        if (value) await userEvent.type(field(label), value);
      }
      await submit();
      expect(screen.getByRole("alert")).toHaveTextContent(text);
    }
    expect(seen).toHaveLength(0);
    await userEvent.clear(field("Username"));
    await userEvent.type(field("Username"), "  alice ");
    await userEvent.clear(field("Confirm password"));
    await userEvent.type(field("Confirm password"), "long enough");
    await submit();
    await screen.findByText(
      "Account created. Open the email we sent you and confirm the address, then sign in with your username.",
    );
    expect(JSON.parse(seen[0].body!)).toEqual({
      action: "signup",
      username: "alice",
      email: "a@",
      password: "long enough",
    });
    expect(screen.getByRole("button", { name: "Sign in" })).toBeInTheDocument();
    expect(store.session()).toBeUndefined();
    expect(events).toBe(0);
  });

  it("signs in, renames, signs out, firing the events", async () => {
    const store = install_store();
    const seen = backend({
      "/functions/v1/account:login": () => json_response(200, tokens),
      "/functions/v1/account:rename": () => json_response(200, { username: "Alicia" }),
      "/rest/v1/profiles": () => json_response(200, [{ disabled: false }]),
      "/auth/v1/logout": () => new Response(null, { status: 204 }),
    });
    render(<AccountPanel />);
    await userEvent.type(await screen.findByLabelText("Username"), " alice ");
    await userEvent.type(field("Password"), " pass word ");
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await screen.findByText("Alice");
    expect(JSON.parse(seen[0].body!)).toEqual({ action: "login", username: "alice", password: " pass word " });
    expect(screen.getByText(/· alice@example.org/)).toBeInTheDocument();
    expect(screen.getByText("Last sync: not yet")).toBeInTheDocument();
    expect(events).toBe(1);
    expect(store.session()).toMatchObject({ username: "Alice", accessToken: "access-1", userId: "user-1" });

    expect(screen.getByRole("button", { name: "Save username" })).toBeDisabled();
    await userEvent.type(field("Change username"), "Alicia");
    await userEvent.click(screen.getByRole("button", { name: "Save username" }));
    await screen.findByText("Username changed.");
    // The sharing card below makes its own requests, so requests are found by what they are.
    const rename = seen.find((request) => request.body?.includes('"rename"'))!;
    expect(rename.headers["x-user-token"]).toBe("access-1");
    expect(field("Change username")).toHaveValue("");

    await userEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await screen.findByRole("button", { name: "Sign in" });
    const logout = seen.find((request) => request.path === "/auth/v1/logout")!;
    expect(logout.headers.Authorization).toBe("Bearer access-1");
    expect(store.session()).toBeNull();
    expect(events).toBe(2);
  });

  it("Sync now shows the run's summary with its notes", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    backend({ "/rest/v1/profiles": () => json_response(200, [{ disabled: false }]) });
    set_sync_runner(async () => ({ added: 1, sent: 2, removed: 3, notes: ["A note."] }));
    render(<AccountPanel />);
    await userEvent.click(await screen.findByRole("button", { name: "Sync now" }));
    await screen.findByText("Synced. 1 added here, 2 sent, 3 removed from the account. A note.");
  });

  it("the opening check of a disabled account signs out and says so", async () => {
    const store = install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    backend({
      "/rest/v1/profiles": () => json_response(200, [{ disabled: true }]),
      "/auth/v1/logout": () => new Response(null, { status: 204 }),
    });
    render(<AccountPanel />);
    expect(await screen.findByRole("alert")).toHaveTextContent("This account has been disabled.");
    expect(screen.getByRole("button", { name: "Sign in" })).toBeInTheDocument();
    await waitFor(() => expect(events).toBe(1));
    expect(store.session()).toBeNull();
  });

  it("a reset request goes to the reset address and returns to sign-in with its status", async () => {
    install_store();
    const seen = backend({ "/auth/v1/recover": () => json_response(200, {}) });
    render(<AccountPanel />);
    await userEvent.click(await screen.findByRole("button", { name: "Forgot password?" }));
    await userEvent.click(screen.getByRole("button", { name: "Send reset email" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Enter the email address of your account.");
    await userEvent.type(field("Email"), " alice@example.org ");
    await userEvent.click(screen.getByRole("button", { name: "Send reset email" }));
    await screen.findByText(
      "If that email has an account, a reset link is on its way. Open it, choose a new password, then sign in here.",
    );
    expect(seen[0].path).toBe("/auth/v1/recover?redirect_to=https%3A%2F%2Fupdates.larkspan.app%2Fupdates%2Freset");
    expect(JSON.parse(seen[0].body!)).toEqual({ email: "alice@example.org" });
  });
});
