import { useState } from "react";
import { Button } from "../components";
import { error_text } from "../model/errorText";
import { page_commands } from "../native/commands";

export interface UpdateButtonProps {
  // Given where the refusal has a better place than under the button (the update banner is
  // one row high and rounded at its ends): the button hands the text over instead of showing
  // it, and null when it is pressed again.
  onError?: (error: string | null) => void;
}

// Downloads, checks and starts the installer that the last update check found. On success the
// program exits, so the button stays busy.
export function UpdateButton({ onError }: UpdateButtonProps = {}) {
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<string | null>(null);

  async function install() {
    set_busy(true);
    set_error(null);
    onError?.(null);
    try {
      await page_commands.installUpdate();
    } catch (failure) {
      set_busy(false);
      if (onError) onError(error_text(failure));
      else set_error(error_text(failure));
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
