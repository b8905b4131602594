// What the sharing and Admin views read out of the back-end's rows (the requests themselves are
// in account/tables).
import { SyncError } from "../account/request";
import { get_valid_token, type CloudSession } from "../account/session";

export const NO_USER_ID_TEXT = "This sign-in has no account id. Sign out, then sign in again.";

// The signed-in account's id, which the requests that name the caller's own rows need. A
// record without one cannot name its rows, so such requests are refused before they are sent.
export async function own_user_id(): Promise<{ userId: string; session: CloudSession }> {
  const { session } = await get_valid_token();
  if (session.userId === "") throw new SyncError(NO_USER_ID_TEXT);
  return { userId: session.userId, session };
}

// "address" or "addresses" after a count.
export function es(count: number): string {
  return count === 1 ? "" : "es";
}

// Query values: a name as a URI component; ids too, which leaves the back-end's ids as they are.
export const q = encodeURIComponent;
