// Table requests of the account back-end: the access token of the signed-in account as bearer,
// every reply checked, GET replies read as lists of rows.
import { check_backend_reply, send_backend_request, SyncError } from "../account/request";
import { get_valid_token, type CloudSession } from "../account/session";

export type Row = Record<string, unknown>;

export const UPSERT_PREFER = "resolution=merge-duplicates,return=minimal";
export const MINIMAL_PREFER = "return=minimal";

export const NO_USER_ID_TEXT = "This sign-in has no account id. Sign out, then sign in again.";

export interface TableRequest {
  method?: string;
  body?: unknown;
  prefer?: string;
}

// Sends one table request and hands back the reply's text.
export async function table_request(path: string, request: TableRequest = {}): Promise<string> {
  const { token } = await get_valid_token();
  const reply = await check_backend_reply(
    await send_backend_request(path, {
      method: request.method,
      body: request.body === undefined ? undefined : JSON.stringify(request.body),
      token,
      headers: request.prefer === undefined ? {} : { Prefer: request.prefer },
    }),
  );
  return reply.text();
}

export async function read_rows(path: string): Promise<Row[]> {
  const rows: unknown = JSON.parse(await table_request(path));
  return Array.isArray(rows) ? rows.filter((row): row is Row => row !== null && typeof row === "object") : [];
}

// The signed-in account's id, which the requests that name the caller's own rows need. A
// record without one cannot name its rows, so such requests are refused before they are sent.
export async function own_user_id(): Promise<{ userId: string; session: CloudSession }> {
  const { session } = await get_valid_token();
  if (session.userId === "") throw new SyncError(NO_USER_ID_TEXT);
  return { userId: session.userId, session };
}

// A time the back-end stamps, as milliseconds since 1970; 0 when it does not read as a date.
export function backend_time(value: unknown): number {
  if (typeof value !== "string") return 0;
  const time = Date.parse(value);
  return Number.isNaN(time) ? 0 : time;
}

export function text_of(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// "address" or "addresses" after a count.
export function es(count: number): string {
  return count === 1 ? "" : "es";
}

// Query values: a name as a URI component; ids too, which leaves the back-end's ids as they are.
export const q = encodeURIComponent;
