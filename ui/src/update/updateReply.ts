// The latest reply of the update check for the whole page: the shell's own check at start,
// replaced by every reply the Settings page gets.
import type { UpdateCheckReply } from "../native/commands";
import { create_store } from "../model/store";

export const update_reply = create_store<UpdateCheckReply | null>(null);

export function set_update_reply(reply: UpdateCheckReply): void {
  update_reply.set(reply);
}
