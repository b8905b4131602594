import { useState } from "react";
import { Button } from "../components";
import { show_view } from "../model/activeView";
import type { UpdateCheckReply } from "../native/commands";
import { UpdateButton } from "./UpdateButton";
import { update_banner_text } from "./updateText";

// Shown only while the latest update reply says a newer version is available; it cannot be
// dismissed.
export function UpdateBanner({ reply }: { reply: UpdateCheckReply | null }) {
  // A failed "Update now" says why in place of the banner's text, so the banner keeps its one
  // row and the text stays clear of its rounded ends.
  const [install_error, set_install_error] = useState<string | null>(null);
  if (reply?.status !== "available") return null;
  return (
    <div
      role="status"
      className="glass glass-blur anim-drop flex items-center justify-between gap-3 rounded-pill py-2 pr-2 pl-5 text-sm"
    >
      {install_error === null ? (
        <span className="min-w-0">{update_banner_text(reply)}</span>
      ) : (
        <span role="alert" className="min-w-0 text-danger">
          {install_error}
        </span>
      )}
      {reply.canInstall ? (
        <UpdateButton onError={set_install_error} />
      ) : (
        <Button size="sm" onClick={() => show_view("settings")}>
          Open Settings
        </Button>
      )}
    </div>
  );
}
