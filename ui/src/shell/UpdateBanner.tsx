import { Button } from "../components";
import { show_view } from "../model/activeView";
import type { UpdateCheckReply } from "../native/commands";
import { UpdateButton } from "../settings/UpdateButton";
import { update_banner_text } from "../settings/updateText";

// Shown only while the latest update reply says a newer version is available; it cannot be
// dismissed.
export function UpdateBanner({ reply }: { reply: UpdateCheckReply | null }) {
  if (reply?.status !== "available") return null;
  return (
    <div
      role="status"
      className="glass glass-blur anim-drop flex items-center justify-between gap-3 rounded-pill py-2 pr-2 pl-5 text-sm"
    >
      <span>{update_banner_text(reply)}</span>
      {reply.canInstall ? (
        <UpdateButton />
      ) : (
        <Button size="sm" onClick={() => show_view("settings")}>
          Open Settings
        </Button>
      )}
    </div>
  );
}
