// "Export and import everything": the Settings page's backup card.
import { useRef, useState, type ChangeEvent } from "react";
import { Button, Card, CardHeader, download_file, ErrorNotice } from "../components";
import { error_text } from "../model/errorText";
import { export_backup, export_message, import_backup, import_message } from "./backup";

export const BACKUP_TEXT =
  "Save your IP Storage, filters and VPN tunnels in one file, or add the contents of a file made this way. Importing never overwrites what you already have, and imported filters start switched off. The file holds tunnel private keys in plain text, so keep it somewhere private. If you are signed in, imported items sync to your account.";

interface Message {
  text: string;
  ok: boolean;
}

export function BackupPanel() {
  const [busy, set_busy] = useState(false);
  const [message, set_message] = useState<Message | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  async function run(action: () => Promise<string>) {
    set_busy(true);
    set_message(null);
    try {
      set_message({ text: await action(), ok: true });
    } catch (failure) {
      set_message({ text: error_text(failure), ok: false });
    } finally {
      set_busy(false);
    }
  }

  function export_everything() {
    void run(async () => {
      const { name, text, summary } = await export_backup();
      download_file(name, text, "application/json");
      return export_message(summary);
    });
  }

  function file_chosen(event: ChangeEvent<HTMLInputElement>) {
    const input = event.currentTarget;
    const file = input.files?.[0];
    void run(async () => {
      if (file === undefined) return "No file chosen.";
      const result = await import_backup(await file.text());
      input.value = "";
      return import_message(result);
    });
  }

  return (
    <Card className="flex flex-col gap-4" aria-labelledby="settings-backup-heading">
      <CardHeader id="settings-backup-heading" title="Export and import everything">
        {BACKUP_TEXT}
      </CardHeader>
      {message !== null &&
        (message.ok ? (
          <p role="status" className="text-sm text-muted">
            {message.text}
          </p>
        ) : (
          <ErrorNotice text={message.text} />
        ))}
      <div className="flex flex-wrap items-center gap-2">
        <Button type="button" size="sm" variant="secondary" loading={busy} onClick={export_everything}>
          Export everything
        </Button>
        <Button type="button" size="sm" variant="secondary" loading={busy} onClick={() => chooser.current?.click()}>
          Import file
        </Button>
        <input
          ref={chooser}
          type="file"
          accept="application/json,.json"
          aria-label="Choose a backup file to import"
          className="hidden"
          onChange={file_chosen}
        />
      </div>
    </Card>
  );
}
