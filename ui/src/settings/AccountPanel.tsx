// "Account sync (optional)": the Settings page's account card.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, Card, ErrorNotice, TextField } from "../components";
import { error_text } from "../model/errorText";
import { EVENT_GLOBAL_FILTERS_SYNCED, fire_page_event } from "../native/names";
import { rename_account, request_password_reset, sign_in, sign_out, sign_up } from "../account/account";
import { check_account_disabled } from "../sharing/profiles";
import { SharePanel } from "../sharing/SharePanel";
import { load_cloud_session, type CloudSession } from "../account/session";
import { run_account_sync, sync_summary } from "../sync/syncRunner";

export const ACCOUNT_TEXT =
  "Sign in and IP Storage, filters and VPN tunnels stay the same on every computer you use. It is always on while you are signed in, and nothing is sent while you are signed out. Everything is private to your account unless you share a tunnel, filter or IP address below. Skip this and the app never connects for it. A VPN tunnel contains its private key, so only sign in on computers you trust.";
export const USERNAME_HINT = "3 to 24 letters, numbers, dots, dashes or underscores. Usernames are unique.";
const EMAIL_HINT_CREATE = "Used only to confirm the account and reset the password.";
const EMAIL_HINT_RESET = "We send a reset link to this address.";
const PASSWORD_HINT_CREATE = "At least 8 characters. The app does not save it.";
const CONFIRM_STATUS =
  "Account created. Open the email we sent you and confirm the address, then sign in with your username.";
const RESET_STATUS =
  "If that email has an account, a reset link is on its way. Open it, choose a new password, then sign in here.";
const DISABLED_TEXT = "This account has been disabled.";

export type FormMode = "signin" | "create" | "reset";

export function is_valid_username(name: string): boolean {
  return /^[A-Za-z0-9._-]{3,24}$/.test(name);
}

const SUBMIT_LABEL: Record<FormMode, string> = {
  signin: "Sign in",
  create: "Create account",
  reset: "Send reset email",
};

export function AccountPanel() {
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

  const card = (
    <Card className="flex flex-col gap-4" aria-labelledby="settings-account-heading">
      <div className="flex flex-col gap-1">
        <h2 id="settings-account-heading" className="text-base font-semibold">
          Account sync (optional)
        </h2>
        <p className="text-sm text-muted">{ACCOUNT_TEXT}</p>
      </div>
      <ErrorNotice text={error} />
      {status !== "" && (
        <p role="status" className="text-sm text-muted">
          {status}
        </p>
      )}
      {opened &&
        (session !== null ? (
          <SignedIn
            session={session}
            busy={busy}
            newName={new_name}
            onNewName={set_new_name}
            onSaveUsername={save_username}
            onSync={sync_now}
            onSignOut={do_sign_out}
          />
        ) : (
          <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
            {mode !== "reset" && (
              <TextField
                label="Username"
                type="text"
                autoComplete="username"
                maxLength={24}
                value={username}
                onChange={(event) => set_username(event.target.value)}
                hint={mode === "create" ? USERNAME_HINT : undefined}
              />
            )}
            {mode !== "signin" && (
              <TextField
                label="Email"
                type="email"
                autoComplete="email"
                value={email}
                onChange={(event) => set_email(event.target.value)}
                hint={mode === "create" ? EMAIL_HINT_CREATE : EMAIL_HINT_RESET}
              />
            )}
            {mode !== "reset" && (
              <TextField
                label="Password"
                type="password"
                autoComplete={mode === "signin" ? "current-password" : "new-password"}
                value={password}
                onChange={(event) => set_password(event.target.value)}
                hint={mode === "create" ? PASSWORD_HINT_CREATE : undefined}
              />
            )}
            {mode === "create" && (
              <TextField
                label="Confirm password"
                type="password"
                autoComplete="new-password"
                value={confirm}
                onChange={(event) => set_confirm(event.target.value)}
              />
            )}
            <div className="flex flex-wrap items-center gap-2">
              <Button type="submit" size="sm" loading={busy}>
                {SUBMIT_LABEL[mode]}
              </Button>
              {mode === "signin" ? (
                <>
                  <Button type="button" size="sm" variant="ghost" onClick={() => change_mode("create")}>
                    Create account
                  </Button>
                  <Button type="button" size="sm" variant="ghost" onClick={() => change_mode("reset")}>
                    Forgot password?
                  </Button>
                </>
              ) : (
                <Button type="button" size="sm" variant="ghost" onClick={() => change_mode("signin")}>
                  Back to sign in
                </Button>
              )}
            </div>
          </form>
        ))}
    </Card>
  );
  // The sharing card follows the account card while signed in.
  return (
    <>
      {card}
      {opened && session !== null && <SharePanel session={session} />}
    </>
  );
}

interface SignedInProps {
  session: CloudSession;
  busy: boolean;
  newName: string;
  onNewName: (name: string) => void;
  onSaveUsername: (event: FormEvent) => void;
  onSync: () => void;
  onSignOut: () => void;
}

function SignedIn({ session, busy, newName, onNewName, onSaveUsername, onSync, onSignOut }: SignedInProps) {
  const last_sync =
    session.lastSync === null || session.lastSync === 0 ? "not yet" : new Date(session.lastSync).toLocaleString();
  return (
    <div className="flex flex-col gap-3">
      <p className="text-sm">
        {"Signed in as "}
        <strong>{session.username !== "" ? session.username : session.email}</strong>
        {session.username !== "" ? ` · ${session.email}` : null}
      </p>
      <p className="text-sm text-muted">{`Last sync: ${last_sync}`}</p>
      <form className="flex flex-col gap-2" onSubmit={onSaveUsername}>
        <TextField
          label="Change username"
          type="text"
          maxLength={24}
          placeholder={session.username}
          autoComplete="off"
          value={newName}
          onChange={(event) => onNewName(event.target.value)}
          hint={USERNAME_HINT}
        />
        <div>
          <Button type="submit" size="sm" variant="secondary" loading={busy} disabled={newName.trim() === ""}>
            Save username
          </Button>
        </div>
      </form>
      <div className="flex flex-wrap items-center gap-2">
        <Button type="button" size="sm" variant="secondary" loading={busy} onClick={onSync}>
          Sync now
        </Button>
        <Button type="button" size="sm" variant="secondary" onClick={onSignOut}>
          Sign out
        </Button>
      </div>
    </div>
  );
}
