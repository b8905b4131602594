import { useEffect, useState } from "react";
import { AccountPanel } from "./AccountPanel";
import { BackupPanel } from "../backup/BackupPanel";
import { Button, Card, CardHeader, ErrorNotice, Switch } from "../components";
import { error_text } from "../model/errorText";
import { answer_while_live } from "../model/whileLive";
import { page_commands, type Settings, type UpdateCheckReply } from "../native/commands";
import { DATA_PROVIDER_DOMAIN } from "./domains";
import { UpdateButton } from "../update/UpdateButton";
import { installer_host, update_status_line } from "../update/updateText";

const UPDATE_CHECK_TEXT =
  "The app’s only automatic use of the internet. It downloads one small version file and sends nothing about you. The installer is downloaded only when you press Update now. Turn it off and this check never connects.";
const CREDITS_TEXT = `Country lookup uses the DB-IP Lite country database, licensed CC BY 4.0. IP Geolocation by DB-IP (${DATA_PROVIDER_DOMAIN}). It runs on this computer and shows the country only.`;

export interface SettingsPageProps {
  update: UpdateCheckReply | null;
  onUpdate: (reply: UpdateCheckReply) => void;
}

export function SettingsPage({ update, onUpdate }: SettingsPageProps) {
  const [settings, set_settings] = useState<Settings | null>(null);
  const [folder, set_folder] = useState("");
  const [error, set_error] = useState<string | null>(null);
  const [checking, set_checking] = useState(false);
  // The switch shows a new position at once, before it is saved.
  const [shown_check, set_shown_check] = useState<boolean | null>(null);

  useEffect(
    () =>
      answer_while_live(
        Promise.all([page_commands.getSettings(), page_commands.dataFolder()]),
        ([loaded, data_folder]) => {
          set_settings(loaded);
          set_shown_check(loaded.updateCheck);
          set_folder(data_folder);
        },
        (failure) => set_error(error_text(failure)),
      ),
    [],
  );

  async function change_update_check(on: boolean) {
    if (settings === null) return;
    const before = shown_check;
    set_shown_check(on);
    try {
      const stored = await page_commands.getSettings();
      const written = { ...stored, updateCheck: on };
      await page_commands.setSettings(written);
      set_settings(written);
      if (!on) onUpdate(await page_commands.checkUpdate());
    } catch (failure) {
      set_shown_check(before);
      set_error(error_text(failure));
    }
  }

  async function check_now() {
    set_checking(true);
    try {
      onUpdate(await page_commands.checkUpdate());
    } catch (failure) {
      set_error(error_text(failure));
    } finally {
      set_checking(false);
    }
  }

  return (
    <div className="view-enter flex w-full max-w-[576px] flex-col gap-6">
      <h1>Settings</h1>
      <p className="text-muted">Everything is saved on this computer unless you sign in to an account below.</p>
      <ErrorNotice text={error} />
      <Card className="flex flex-col gap-4" aria-labelledby="settings-update-heading">
        <div className="flex items-start justify-between gap-4">
          <CardHeader id="settings-update-heading" title="Check for updates">
            {UPDATE_CHECK_TEXT}
          </CardHeader>
          {settings !== null && shown_check !== null && (
            <Switch label="Check for updates" checked={shown_check} onChange={change_update_check} />
          )}
        </div>
        <div className="flex flex-wrap items-center gap-3">
          <Button
            size="sm"
            variant="secondary"
            loading={checking}
            disabled={settings?.updateCheck !== true}
            onClick={check_now}
          >
            Check now
          </Button>
          <p role="status" className="text-xs text-muted">
            {update_status_line(update)}
          </p>
        </div>
        {update?.status === "available" && <InstallBox reply={update} />}
      </Card>
      <AccountPanel />
      {/* The sharing card (while signed in) and the backup card follow the account card. */}
      <BackupPanel />
      <Card className="flex flex-col gap-3" aria-labelledby="settings-data-heading">
        <h2 id="settings-data-heading" className="text-base font-semibold">
          Where your data lives
        </h2>
        <p className="text-sm text-muted">
          Settings, filters and labels are stored in this folder. Copy it to back up.
        </p>
        <code className="block rounded-md bg-black/25 px-3 py-2 font-mono text-xs break-all">{folder || "…"}</code>
      </Card>
      <Card className="flex flex-col gap-3" aria-labelledby="settings-credits-heading">
        <h2 id="settings-credits-heading" className="text-base font-semibold">
          Credits
        </h2>
        <p className="text-sm text-muted">{CREDITS_TEXT}</p>
      </Card>
    </div>
  );
}

function InstallBox({ reply }: { reply: UpdateCheckReply }) {
  return (
    <div className="flex flex-col gap-3 rounded-md border border-border bg-black/25 p-4 text-xs">
      {reply.notes ? <p>{reply.notes}</p> : null}
      {reply.canInstall && reply.url !== null ? (
        <div className="flex items-start justify-between gap-4">
          <p>{`The app downloads the installer from ${installer_host(reply.url)}, checks its checksum, then opens it.`}</p>
          <UpdateButton />
        </div>
      ) : reply.url ? (
        <p className="break-all">{`Download: ${reply.url}`}</p>
      ) : null}
    </div>
  );
}
