import { useState } from "react";
import { Button } from "../components";
import { error_text } from "../model/errorText";
import { page_commands } from "../native/commands";

// Downloads, checks and starts the installer that the last update check found. On success the
// program exits, so the button stays busy.
export function UpdateButton() {
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<string | null>(null);

  async function install() {
    set_busy(true);
    set_error(null);
    try {
      await page_commands.installUpdate();
    } catch (failure) {
      set_busy(false);
      set_error(error_text(failure));
    }
  }

  return (
    <div className="flex shrink-0 flex-col items-end gap-1.5">
      <Button size="sm" loading={busy} onClick={install}>
        {busy ? "Downloading…" : "Update now"}
      </Button>
      {error !== null && (
        <p role="alert" className="max-w-[320px] text-right text-xs text-danger">
          {error}
        </p>
      )}
    </div>
  );
}
