// How every request to the account back-end is built, and how a failed one becomes the one
// sentence the user sees.
import { BACKEND_ORIGIN, PUBLISHABLE_KEY } from "./config";

export class SyncError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "SyncError";
  }
}

export const NO_REPLY_TEXT = "Could not reach the sync server. Check your internet connection.";

export function status_text(status: number): string {
  return `The sync server answered with status ${status}.`;
}

export interface BackendRequest {
  method?: string;
  body?: string;
  token?: string;
  headers?: Record<string, string>;
}

export interface BackendReply {
  status: number;
  ok: boolean;
  text(): Promise<string>;
}

// The origin and key are fixed values; tests may point the client elsewhere.
let backend = { origin: BACKEND_ORIGIN, key: PUBLISHABLE_KEY };

export function set_backend_for_tests(origin: string, key: string = PUBLISHABLE_KEY): void {
  backend = { origin, key };
}

export function publishable_key(): string {
  return backend.key;
}

export async function send_backend_request(path: string, request: BackendRequest = {}): Promise<BackendReply> {
  // Header names are compared without letter case; a later one of the same name replaces it.
  const headers = new Map<string, [string, string]>();
  const put = (name: string, value: string) => headers.set(name.toLowerCase(), [name, value]);
  put("apikey", backend.key);
  put("Authorization", `Bearer ${request.token ?? backend.key}`);
  put("Content-Type", "application/json");
  for (const [name, value] of Object.entries(request.headers ?? {})) put(name, value);
  let response: Response;
  try {
    response = await fetch(backend.origin + path, {
      method: request.method ?? "GET",
      headers: [...headers.values()],
      body: request.body,
    });
  } catch {
    throw new SyncError(NO_REPLY_TEXT);
  }
  return response;
}

const MESSAGE_FIELDS = ["msg", "message", "error_description", "error"] as const;

export async function raise_backend_error(reply: BackendReply): Promise<never> {
  let message = status_text(reply.status);
  try {
    const body: unknown = JSON.parse(await reply.text());
    if (body !== null && typeof body === "object" && !Array.isArray(body)) {
      const fields = body as Record<string, unknown>;
      for (const field of MESSAGE_FIELDS) {
        const value = fields[field];
        if (value === undefined || value === null || value === "" || value === false || value === 0) continue;
        if (typeof value === "string") message = value;
        break;
      }
    }
  } catch {
    // An unreadable body leaves the status message.
  }
  throw new SyncError(message);
}

export async function check_backend_reply<T extends BackendReply>(reply: T): Promise<T> {
  if (reply.status >= 200 && reply.status < 300) return reply;
  return raise_backend_error(reply);
}

export type AccountAction = "signup" | "login" | "rename";

// The account function: the action first, then its fields; "x-user-token" only for rename.
export async function call_account_function(
  action: AccountAction,
  fields: Record<string, string>,
  user_token?: string,
): Promise<Record<string, unknown>> {
  const reply = await send_backend_request("/functions/v1/account", {
    method: "POST",
    body: JSON.stringify({ action, ...fields }),
    headers: user_token === undefined ? {} : { "x-user-token": user_token },
  });
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(await reply.text());
    if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed))
      body = parsed as Record<string, unknown>;
  } catch {
    body = {};
  }
  const error = body.error;
  const refused = error !== undefined && error !== null && error !== "" && error !== false && error !== 0;
  if (reply.status < 200 || reply.status >= 300 || refused) {
    throw new SyncError(typeof error === "string" && error !== "" ? error : status_text(reply.status));
  }
  return body;
}
