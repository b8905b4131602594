// A fake account back-end for unit tests: answers fetch calls through handlers by path and
// records every request.
import { vi } from "vitest";
import { install_fake_native } from "../native/testing/fakeNative";
import { STORE_CLOUD_SESSION } from "../native/names";
import { set_backend_for_tests } from "./request";

export const TEST_ORIGIN = "https://backend.test";
export const TEST_KEY = "lk_publishable_unit_tests_key_00000000000000000";

export interface SeenRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string | undefined;
}

export type BackendHandler = (request: SeenRequest) => Response | Promise<Response>;

export function json_response(status: number, body: unknown): Response {
  return new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
}

export function install_fake_backend(handler: BackendHandler) {
  set_backend_for_tests(TEST_ORIGIN, TEST_KEY);
  const seen: SeenRequest[] = [];
  const fetch_stub = vi.fn(async (url: string, init: RequestInit) => {
    const headers: Record<string, string> = {};
    for (const [name, value] of init.headers as [string, string][]) headers[name] = value;
    const request: SeenRequest = {
      method: init.method ?? "GET",
      path: url.slice(TEST_ORIGIN.length),
      headers,
      body: init.body as string | undefined,
    };
    seen.push(request);
    return handler(request);
  });
  vi.stubGlobal("fetch", fetch_stub);
  return seen;
}

// The native side's stores in memory.
export function install_store(initial: Record<string, unknown> = {}) {
  const stores: Record<string, unknown> = { ...initial };
  const native = install_fake_native({
    get_store: (args) => stores[args.name as string] ?? null,
    save_store: (args) => {
      stores[args.name as string] = JSON.parse(JSON.stringify(args.value));
      return null;
    },
  });
  return { stores, native, session: () => stores[STORE_CLOUD_SESSION] };
}

// The back-end's answer to a sign-in or a token refresh for the account of stored_session().
export function token_reply(overrides: Record<string, unknown> = {}) {
  return {
    access_token: "access-1",
    refresh_token: "refresh-1",
    expires_in: 3600,
    user: { id: "user-1", email: "alice@example.org" },
    username: "alice",
    ...overrides,
  };
}

export function stored_session(overrides: Record<string, unknown> = {}) {
  return {
    email: "alice@example.org",
    username: "alice",
    userId: "user-1",
    accessToken: "access-1",
    refreshToken: "refresh-1",
    expiresAt: Date.now() + 3_600_000,
    filtersHash: "hash",
    lastSync: 1_700_000_000_000,
    ...overrides,
  };
}
