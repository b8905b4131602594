// Account profiles: the Admin page's list and changes, and the caller's own flags.
import { sign_out } from "../account/account";
import { remote_time } from "../account/remoteTime";
import { MINIMAL_PREFER, read_rows, table_request, text_of } from "../account/tables";
import { q } from "./tables";
import { get_valid_token } from "../account/session";

export interface AccountProfile {
  userId: string;
  username: string;
  isAdmin: boolean;
  disabled: boolean;
  createdAt: number;
}

export async function list_profiles(): Promise<AccountProfile[]> {
  const rows = await read_rows(
    "/rest/v1/profiles?select=user_id,username,is_admin,disabled,created_at&order=created_at.asc&limit=1000",
  );
  return rows.map((row) => ({
    userId: text_of(row.user_id),
    username: text_of(row.username),
    isAdmin: row.is_admin === true,
    disabled: row.disabled === true,
    createdAt: remote_time(row.created_at),
  }));
}

export async function update_profile(
  user_id: string,
  change: { isAdmin?: boolean; disabled?: boolean },
): Promise<void> {
  const body: Record<string, boolean> = {};
  if (change.isAdmin !== undefined) body.is_admin = change.isAdmin;
  if (change.disabled !== undefined) body.disabled = change.disabled;
  await table_request(`/rest/v1/profiles?user_id=eq.${q(user_id)}`, { method: "PATCH", body, prefer: MINIMAL_PREFER });
}

// One flag of the caller's own profile row. An administrator may read every profile, so the
// read names the caller's id rather than trusting the first row to be the caller's.
async function own_profile_flag(flag: "is_admin" | "disabled"): Promise<boolean> {
  const { session } = await get_valid_token();
  const rows = await read_rows(`/rest/v1/profiles?select=${flag}&user_id=eq.${q(session.userId)}&limit=1`);
  return rows.length > 0 && rows[0][flag] === true;
}

export function is_admin_account(): Promise<boolean> {
  return own_profile_flag("is_admin");
}

// True when the caller's account is disabled; the user is then signed out.
export async function check_account_disabled(): Promise<boolean> {
  const disabled = await own_profile_flag("disabled");
  if (disabled) await sign_out();
  return disabled;
}
