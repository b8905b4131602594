// The signed-in account, kept by the native side in the store "cloud-session", and the access
// token that every table request carries.
import { page_commands } from "../native/commands";
import { STORE_CLOUD_SESSION } from "../native/names";
import { SyncError, check_backend_reply, send_backend_request } from "./request";

export interface CloudSession {
  email: string;
  username: string;
  userId: string;
  accessToken: string;
  refreshToken: string;
  expiresAt: number;
  filtersHash: string | null;
  lastSync: number | null;
}

export interface AuthReply {
  access_token?: string;
  refresh_token?: string;
  expires_in?: number;
  user?: { id?: string; email?: string };
  username?: string;
  error?: string;
}

export const NOT_SIGNED_IN_TEXT = "You are not signed in.";
// A token is used while more than this much of its lifetime remains.
export const TOKEN_MARGIN_MS = 60_000;

function text_or_null(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

export async function load_cloud_session(): Promise<CloudSession | null> {
  const stored = await page_commands.getStore(STORE_CLOUD_SESSION);
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return null;
  const record = stored as Record<string, unknown>;
  if (typeof record.refreshToken !== "string" || typeof record.email !== "string") return null;
  return {
    email: record.email,
    username: text_or_null(record.username) ?? "",
    userId: text_or_null(record.userId) ?? "",
    accessToken: text_or_null(record.accessToken) ?? "",
    refreshToken: record.refreshToken,
    expiresAt: typeof record.expiresAt === "number" ? record.expiresAt : 0,
    filtersHash: text_or_null(record.filtersHash),
    lastSync: typeof record.lastSync === "number" ? record.lastSync : null,
  };
}

// Every write of the stored session runs in this queue, so a read-then-write (the end of a
// sync run) never lands after a sign-out that it did not see.
let session_writes: Promise<unknown> = Promise.resolve();

function in_session_queue<T>(task: () => Promise<T>): Promise<T> {
  const run = session_writes.then(task, task);
  session_writes = run.catch(() => undefined);
  return run;
}

export function save_cloud_session(session: CloudSession | null): Promise<void> {
  return in_session_queue(async () => {
    await page_commands.saveStore(STORE_CLOUD_SESSION, session);
  });
}

// Reads the stored session and saves what `change` makes of it; `undefined` writes nothing.
export function update_cloud_session(
  change: (stored: CloudSession | null) => CloudSession | null | undefined,
): Promise<void> {
  return in_session_queue(async () => {
    const next = change(await load_cloud_session());
    if (next !== undefined) await page_commands.saveStore(STORE_CLOUD_SESSION, next);
  });
}

function present<T>(value: T | null | undefined): value is T {
  return value !== undefined && value !== null;
}

export function session_from_auth_reply(
  reply: AuthReply,
  fallback: { email?: string; username?: string },
  previous?: CloudSession | null,
): CloudSession {
  const user = reply.user ?? undefined;
  const pick = (...values: Array<string | null | undefined>) => values.find(present) ?? "";
  return {
    email: pick(user?.email, previous?.email, fallback.email),
    username: pick(reply.username, previous?.username, fallback.username),
    userId: pick(user?.id, previous?.userId),
    accessToken: pick(reply.access_token),
    refreshToken: pick(reply.refresh_token),
    expiresAt: Date.now() + (typeof reply.expires_in === "number" ? reply.expires_in : 3600) * 1000,
    filtersHash: previous?.filtersHash ?? null,
    lastSync: previous?.lastSync ?? null,
  };
}

export interface ValidToken {
  token: string;
  session: CloudSession;
}

// Callers that find the same refresh token due share one refresh request: the back-end uses a
// refresh token once, so a second request with it could sign the user out.
let last_refresh: { from: string; outcome: Promise<ValidToken> } | null = null;

async function refresh_session(session: CloudSession): Promise<ValidToken> {
  const reply = await send_backend_request("/auth/v1/token?grant_type=refresh_token", {
    method: "POST",
    body: JSON.stringify({ refresh_token: session.refreshToken }),
  });
  // The stored session may have changed while the request ran (a sign-out, another sign-in):
  // only the session that was refreshed is replaced or removed.
  const still_this = (stored: CloudSession | null) => stored !== null && stored.refreshToken === session.refreshToken;
  if (reply.status < 200 || reply.status >= 300) {
    if (reply.status === 400 || reply.status === 401) {
      await update_cloud_session((stored) => (still_this(stored) ? null : undefined));
    }
    await check_backend_reply(reply);
  }
  const body = JSON.parse(await reply.text()) as AuthReply;
  let renewed: CloudSession | null = null;
  await update_cloud_session((stored) => {
    if (!still_this(stored)) return undefined;
    renewed = session_from_auth_reply(body, { email: session.email }, stored);
    return renewed;
  });
  if (renewed === null) throw new SyncError(NOT_SIGNED_IN_TEXT);
  const kept: CloudSession = renewed;
  return { token: kept.accessToken, session: kept };
}

export async function get_valid_token(): Promise<ValidToken> {
  const session = await load_cloud_session();
  if (session === null) throw new SyncError(NOT_SIGNED_IN_TEXT);
  if (session.accessToken !== "" && session.expiresAt - Date.now() > TOKEN_MARGIN_MS) {
    return { token: session.accessToken, session };
  }
  if (last_refresh === null || last_refresh.from !== session.refreshToken) {
    const outcome = refresh_session(session);
    last_refresh = { from: session.refreshToken, outcome };
    // A failed refresh is not kept for later callers: they try again with what is stored then.
    outcome.catch(() => {
      if (last_refresh?.outcome === outcome) last_refresh = null;
    });
  }
  return last_refresh.outcome;
}

// For tests: forget the remembered refresh.
export function forget_refresh_for_tests(): void {
  last_refresh = null;
}
