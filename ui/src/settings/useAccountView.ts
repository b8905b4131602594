// The account card's state for one visit: the session read at the start (an account the server
// disabled counts as signed out), the sign-in, create and reset forms, and the signed-in actions,
// each with its error or status text.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { error_text } from "../model/errorText";
import { EVENT_GLOBAL_FILTERS_SYNCED, fire_page_event } from "../native/names";
import { rename_account, request_password_reset, sign_in, sign_out, sign_up } from "../account/account";
import { check_account_disabled } from "../sharing/profiles";
import { load_cloud_session, type CloudSession } from "../account/session";
import { run_account_sync, sync_summary } from "../sync/syncRunner";

export const USERNAME_HINT = "3 to 24 letters, numbers, dots, dashes or underscores. Usernames are unique.";
const CONFIRM_STATUS =
  "Account created. Open the email we sent you and confirm the address, then sign in with your username.";
const RESET_STATUS =
  "If that email has an account, a reset link is on its way. Open it, choose a new password, then sign in here.";
const DISABLED_TEXT = "This account has been disabled.";

export type FormMode = "signin" | "create" | "reset";

export function is_valid_username(name: string): boolean {
  return /^[A-Za-z0-9._-]{3,24}$/.test(name);
}

export function useAccountView() {
  const [opened, set_opened] = useState(false);
  const [session, set_session] = useState<CloudSession | null>(null);
  const [mode, set_mode] = useState<FormMode>("signin");
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState("");
  const [status, set_status] = useState("");
  const [username, set_username] = useState("");
  const [email, set_email] = useState("");
  const [password, set_password] = useState("");
  const [confirm, set_confirm] = useState("");
  const [new_name, set_new_name] = useState("");
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    void (async () => {
      let record: CloudSession | null = null;
      try {
        record = await load_cloud_session();
      } catch {
        record = null;
      }
      if (record !== null) {
        let disabled = false;
        try {
          disabled = await check_account_disabled();
        } catch {
          disabled = false;
        }
        if (disabled) {
          if (!live.current) return;
          set_session(null);
          set_error(DISABLED_TEXT);
          set_opened(true);
          fire_page_event(EVENT_GLOBAL_FILTERS_SYNCED);
          return;
        }
      }
      if (!live.current) return;
      set_session(record);
      set_opened(true);
    })();
    return () => {
      live.current = false;
    };
  }, []);

  // Every action: busy, texts cleared, the action, its failure as the error text, not busy.
  async function run(action: () => Promise<void>) {
    set_busy(true);
    set_error("");
    set_status("");
    try {
      await action();
    } catch (failure) {
      if (live.current) set_error(error_text(failure));
    } finally {
      if (live.current) set_busy(false);
    }
  }

  function change_mode(next: FormMode) {
    set_mode(next);
    set_error("");
    set_status("");
    set_password("");
    set_confirm("");
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    void run(async () => {
      if (mode === "signin") {
        const name = username.trim();
        if (name === "" || password === "") throw "Enter your username and password.";
        const signed_in = await sign_in(name, password);
        set_password("");
        set_session(signed_in);
        fire_page_event(EVENT_GLOBAL_FILTERS_SYNCED);
      } else if (mode === "create") {
        const name = username.trim();
        if (!is_valid_username(name)) throw `Username: ${USERNAME_HINT}`;
        if (!email.includes("@")) throw "Enter a valid email address.";
        // Characters as the server counts them: code points, not UTF-16 units.
        if ([...password].length < 8) throw "The password needs at least 8 characters.";
        if (confirm !== password) throw "The two passwords do not match.";
        const typed = password;
        set_password("");
        set_confirm("");
        const result = await sign_up(name, email.trim(), typed);
        if ("session" in result) {
          set_session(result.session);
          fire_page_event(EVENT_GLOBAL_FILTERS_SYNCED);
        } else {
          set_mode("signin");
          set_status(CONFIRM_STATUS);
        }
      } else {
        if (!email.includes("@")) throw "Enter the email address of your account.";
        await request_password_reset(email.trim());
        set_mode("signin");
        set_status(RESET_STATUS);
      }
    });
  }

  function save_username(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    void run(async () => {
      const name = new_name.trim();
      if (!is_valid_username(name)) throw `Username: ${USERNAME_HINT}`;
      const renamed = await rename_account(name);
      set_session(renamed);
      set_new_name("");
      set_status("Username changed.");
    });
  }

  function sync_now() {
    void run(async () => {
      const result = await run_account_sync();
      set_status(sync_summary(result));
      set_session(await load_cloud_session());
    });
  }

  function do_sign_out() {
    void run(async () => {
      await sign_out();
      set_session(null);
      fire_page_event(EVENT_GLOBAL_FILTERS_SYNCED);
    });
  }

  // The card's own state, the sign-in form's (signin, create or reset) and the signed-in part's.
  return {
    card: { opened, session, error, status },
    form: {
      mode,
      busy,
      username,
      email,
      password,
      confirm,
      set_username,
      set_email,
      set_password,
      set_confirm,
      change_mode,
      submit,
    },
    signed_in: { busy, new_name, set_new_name, save_username, sync_now, sign_out: do_sign_out },
  };
}

export type AccountView = ReturnType<typeof useAccountView>;
