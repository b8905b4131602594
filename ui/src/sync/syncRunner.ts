// The account card's "Sync now" (and the IP Storage view's "Sync") run the account sync
// through this slot: a single-flight run of the sync module, which tests may replace.
import type { SyncResult } from "./result";
import { sync_now } from "./syncRun";

type SyncRunner = () => Promise<SyncResult>;

let runner: SyncRunner = sync_now;

export function set_sync_runner(next: SyncRunner): void {
  runner = next;
}

export function run_account_sync(): Promise<SyncResult> {
  return runner();
}

export function sync_summary(result: SyncResult): string {
  return [
    `Synced. ${result.added} added here, ${result.sent} sent, ${result.removed} removed from the account.`,
    ...result.notes,
  ].join(" ");
}
