// The Admin page: every account with its administrator and disabled flags, and everything
// shared. Mounted while it is shown (so that each visit reads both lists afresh), and only while
// the signed-in account is an administrator.
import { useCallback, useEffect, useRef, useState } from "react";
import { ActionList, ActionRow, Card, CardHeader, ErrorNotice, Switch, ViewHeader } from "../components";
import { load_cloud_session } from "../account/session";
import { error_text } from "../model/errorText";
import { list_profiles, update_profile, type AccountProfile } from "./profiles";
import { RunButton } from "./RunButton";
import { list_shared_items, remove_shared_item, shared_address_count, type SharedItem } from "./sharedItems";
import { es } from "./tables";
import { useKeyedRun } from "./useKeyedRun";

export const ADMIN_INTRO =
  "Every account and everything shared with every account. Changes here apply to all computers at once.";
export const OWN_ACCOUNT_TEXT = "You can't disable the account you are signed in with.";
export const ACCOUNTS_TEXT =
  "Every signed-up account. Disabling one blocks it everywhere: it can't sign in again, and the database refuses its reads and writes on any computer it's already signed in on.";
export const EVERYTHING_SHARED_TEXT =
  "Every tunnel, filter and IP Storage list anyone has shared with every account. Removing one here takes it out of the shared library, even if you're not the owner (copies people already added stay with them).";

function shared_row_text(row: SharedItem): string {
  const kind = row.kind === "tunnel" ? "Tunnel" : row.kind === "ip" ? "IP" : "Filter";
  let label = row.name;
  if (row.kind === "ip") {
    const n = shared_address_count(row.body);
    if (n !== null) label = `IP Storage (${n} address${es(n)})`;
  }
  return `${kind} · ${label} by ${row.ownerName !== "" ? row.ownerName : "unknown"}`;
}

function joined(time: number): string {
  return time === 0 ? "unknown" : new Date(time).toLocaleDateString();
}

export function AdminPage() {
  const [profiles, set_profiles] = useState<AccountProfile[]>([]);
  const [shared, set_shared] = useState<SharedItem[]>([]);
  const [loading, set_loading] = useState(true);
  const [error, set_error] = useState("");
  const [own_id, set_own_id] = useState<string | null>(null);
  const live = useRef(true);

  // Both lists at once; a failure shows its message. Either way "Loading…" ends.
  const load_lists = useCallback(
    (): Promise<void> =>
      Promise.all([list_profiles(), list_shared_items()])
        .then(
          ([next_profiles, next_shared]) => {
            if (!live.current) return;
            set_profiles(next_profiles);
            set_shared(next_shared);
          },
          (failure) => {
            if (live.current) set_error(error_text(failure));
          },
        )
        .finally(() => {
          if (live.current) set_loading(false);
        }),
    [],
  );

  useEffect(() => {
    live.current = true;
    load_cloud_session().then(
      (session) => {
        if (live.current) set_own_id(session?.userId ?? null);
      },
      () => undefined,
    );
    void load_lists();
    return () => {
      live.current = false;
    };
  }, [load_lists]);

  const { busy, run: run_keyed } = useKeyedRun(live, set_error);
  const run = (key: string, action: () => Promise<void>) => run_keyed(key, action, load_lists);

  return (
    <div className="view-enter flex w-full max-w-[760px] flex-col gap-6">
      <ViewHeader title="Admin">{ADMIN_INTRO}</ViewHeader>
      <Card className="flex flex-col gap-4" aria-labelledby="admin-accounts-heading">
        <CardHeader id="admin-accounts-heading" title="Accounts">
          {ACCOUNTS_TEXT}
        </CardHeader>
        <ErrorNotice text={error} />
        {loading ? (
          <p className="text-sm text-muted">Loading…</p>
        ) : (
          <ActionList
            items={profiles}
            empty="No accounts found."
            row={(profile) => {
              const admin_key = `admin:${profile.userId}`;
              const own = profile.userId === own_id;
              return (
                <ActionRow
                  key={profile.userId}
                  text={
                    <>
                      <strong>{profile.username}</strong>
                      {` · joined ${joined(profile.createdAt)}`}
                      {own && " · you"}
                      {profile.disabled && <span className="text-danger"> · disabled</span>}
                    </>
                  }
                >
                  <span className="flex shrink-0 items-center gap-3">
                    <span className="flex items-center gap-2 text-xs text-muted">
                      Admin
                      <Switch
                        label={`Admin: ${profile.username}`}
                        checked={profile.isAdmin}
                        disabled={busy === admin_key}
                        onChange={() =>
                          void run(admin_key, () => update_profile(profile.userId, { isAdmin: !profile.isAdmin }))
                        }
                      />
                    </span>
                    <RunButton
                      runKey={`disabled:${profile.userId}`}
                      busy={busy}
                      onRun={(key) => run(key, () => update_profile(profile.userId, { disabled: !profile.disabled }))}
                      variant={profile.disabled ? "secondary" : "danger"}
                      disabled={own && !profile.disabled}
                      title={own && !profile.disabled ? OWN_ACCOUNT_TEXT : undefined}
                    >
                      {profile.disabled ? "Enable" : "Disable"}
                    </RunButton>
                  </span>
                </ActionRow>
              );
            }}
          />
        )}
      </Card>
      <Card className="flex flex-col gap-4" aria-labelledby="admin-shared-heading">
        <CardHeader id="admin-shared-heading" title="Everything shared">
          {EVERYTHING_SHARED_TEXT}
        </CardHeader>
        <ActionList
          items={shared}
          empty="Nobody has shared anything."
          row={(row) => (
            <ActionRow key={row.id} text={shared_row_text(row)}>
              <RunButton
                runKey={`remove:${row.id}`}
                busy={busy}
                onRun={(key) => run(key, () => remove_shared_item(row.id))}
                variant="danger"
              >
                Remove
              </RunButton>
            </ActionRow>
          )}
        />
      </Card>
    </div>
  );
}
