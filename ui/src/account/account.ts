// The account's own operations: sign-up, sign-in, password reset, rename and sign-out.
import { RESET_ADDRESS } from "./config";
import { call_account_function, check_backend_reply, send_backend_request } from "./request";
import {
  get_valid_token,
  load_cloud_session,
  save_cloud_session,
  session_from_auth_reply,
  type AuthReply,
  type CloudSession,
} from "./session";

export type SignUpResult = { session: CloudSession } | { confirmEmail: true };

export async function sign_up(username: string, email: string, password: string): Promise<SignUpResult> {
  const reply = (await call_account_function("signup", { username, email, password })) as AuthReply;
  if (typeof reply.access_token !== "string" || reply.access_token === "") return { confirmEmail: true };
  const session = session_from_auth_reply(reply, { email, username }, null);
  await save_cloud_session(session);
  return { session };
}

export async function sign_in(username: string, password: string): Promise<CloudSession> {
  const reply = (await call_account_function("login", { username, password })) as AuthReply;
  const session = session_from_auth_reply(reply, { username }, null);
  await save_cloud_session(session);
  return session;
}

export async function request_password_reset(email: string): Promise<void> {
  const reply = await send_backend_request(`/auth/v1/recover?redirect_to=${encodeURIComponent(RESET_ADDRESS)}`, {
    method: "POST",
    body: JSON.stringify({ email }),
  });
  await check_backend_reply(reply);
}

export async function rename_account(username: string): Promise<CloudSession> {
  const { token, session } = await get_valid_token();
  const reply = (await call_account_function("rename", { username }, token)) as AuthReply;
  const renamed: CloudSession = {
    ...session,
    username: typeof reply.username === "string" ? reply.username : username,
  };
  await save_cloud_session(renamed);
  return renamed;
}

export async function sign_out(): Promise<void> {
  const session = await load_cloud_session();
  if (session !== null && session.accessToken !== "") {
    try {
      await send_backend_request("/auth/v1/logout", { method: "POST", token: session.accessToken });
    } catch {
      // Signing out never depends on the back-end.
    }
  }
  await save_cloud_session(null);
}
