// Table requests of the account back-end, for every caller (sync, sharing, the Admin page): the
// access token of the signed-in account as bearer (or the one a caller already holds), every
// reply checked, GET replies read as lists of rows.
import { check_backend_reply, send_backend_request } from "./request";
import { get_valid_token } from "./session";

export type Row = Record<string, unknown>;

export const UPSERT_PREFER = "resolution=merge-duplicates,return=minimal";
export const MINIMAL_PREFER = "return=minimal";

export interface TableRequest {
  method?: string;
  body?: unknown;
  prefer?: string;
  // The bearer; by default the signed-in account's valid token.
  token?: string;
}

// Sends one table request and hands back the reply's text.
export async function table_request(path: string, request: TableRequest = {}): Promise<string> {
  const token = request.token ?? (await get_valid_token()).token;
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

// A text column of a row as read; anything else the back-end sent (null, a missing column) is "".
export function text_of(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export async function read_rows(path: string, token?: string): Promise<Row[]> {
  const rows: unknown = JSON.parse(await table_request(path, { token }));
  return Array.isArray(rows) ? rows.filter((row): row is Row => row !== null && typeof row === "object") : [];
}
