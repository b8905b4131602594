// "Account sync (optional)": the Settings page's account card.
import { Button, Card, CardHeader, ErrorNotice, TextField } from "../components";
import { SharePanel } from "../sharing/SharePanel";
import type { CloudSession } from "../account/session";
import { useAccountView, USERNAME_HINT, type AccountView, type FormMode } from "./useAccountView";

export const ACCOUNT_TEXT =
  "Sign in and IP Storage, filters and VPN tunnels stay the same on every computer you use. It is always on while you are signed in, and nothing is sent while you are signed out. Everything is private to your account unless you share a tunnel, filter or IP address below. Skip this and the app never connects for it. A VPN tunnel contains its private key, so only sign in on computers you trust.";
const EMAIL_HINT_CREATE = "Used only to confirm the account and reset the password.";
const EMAIL_HINT_RESET = "We send a reset link to this address.";
const PASSWORD_HINT_CREATE = "At least 8 characters. The app does not save it.";

const SUBMIT_LABEL: Record<FormMode, string> = {
  signin: "Sign in",
  create: "Create account",
  reset: "Send reset email",
};

export function AccountPanel() {
  const { card: state, form, signed_in } = useAccountView();
  const { opened, session, status } = state;
  const card = (
    <Card className="flex flex-col gap-4" aria-labelledby="settings-account-heading">
      <CardHeader id="settings-account-heading" title="Account sync (optional)">
        {ACCOUNT_TEXT}
      </CardHeader>
      <ErrorNotice text={state.error} />
      {status !== "" && (
        <p role="status" className="text-sm text-muted">
          {status}
        </p>
      )}
      {opened && (session !== null ? <SignedIn session={session} view={signed_in} /> : <SignInForm view={form} />)}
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

function SignInForm({ view }: { view: AccountView["form"] }) {
  const { mode } = view;
  return (
    <form className="flex flex-col gap-3" onSubmit={view.submit} noValidate>
      {mode !== "reset" && (
        <TextField
          label="Username"
          type="text"
          autoComplete="username"
          maxLength={24}
          value={view.username}
          onChange={(event) => view.set_username(event.target.value)}
          hint={mode === "create" ? USERNAME_HINT : undefined}
        />
      )}
      {mode !== "signin" && (
        <TextField
          label="Email"
          type="email"
          autoComplete="email"
          value={view.email}
          onChange={(event) => view.set_email(event.target.value)}
          hint={mode === "create" ? EMAIL_HINT_CREATE : EMAIL_HINT_RESET}
        />
      )}
      {mode !== "reset" && (
        <TextField
          label="Password"
          type="password"
          autoComplete={mode === "signin" ? "current-password" : "new-password"}
          value={view.password}
          onChange={(event) => view.set_password(event.target.value)}
          hint={mode === "create" ? PASSWORD_HINT_CREATE : undefined}
        />
      )}
      {mode === "create" && (
        <TextField
          label="Confirm password"
          type="password"
          autoComplete="new-password"
          value={view.confirm}
          onChange={(event) => view.set_confirm(event.target.value)}
        />
      )}
      <div className="flex flex-wrap items-center gap-2">
        <Button type="submit" size="sm" loading={view.busy}>
          {SUBMIT_LABEL[mode]}
        </Button>
        {mode === "signin" ? (
          <>
            <Button type="button" size="sm" variant="ghost" onClick={() => view.change_mode("create")}>
              Create account
            </Button>
            <Button type="button" size="sm" variant="ghost" onClick={() => view.change_mode("reset")}>
              Forgot password?
            </Button>
          </>
        ) : (
          <Button type="button" size="sm" variant="ghost" onClick={() => view.change_mode("signin")}>
            Back to sign in
          </Button>
        )}
      </div>
    </form>
  );
}

function SignedIn({ session, view }: { session: CloudSession; view: AccountView["signed_in"] }) {
  const { busy, new_name } = view;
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
      <form className="flex flex-col gap-2" onSubmit={view.save_username}>
        <TextField
          label="Change username"
          type="text"
          maxLength={24}
          placeholder={session.username}
          autoComplete="off"
          value={new_name}
          onChange={(event) => view.set_new_name(event.target.value)}
          hint={USERNAME_HINT}
        />
        <div>
          <Button type="submit" size="sm" variant="secondary" loading={busy} disabled={new_name.trim() === ""}>
            Save username
          </Button>
        </div>
      </form>
      <div className="flex flex-wrap items-center gap-2">
        <Button type="button" size="sm" variant="secondary" loading={busy} onClick={view.sync_now}>
          Sync now
        </Button>
        <Button type="button" size="sm" variant="secondary" onClick={view.sign_out}>
          Sign out
        </Button>
      </div>
    </div>
  );
}
