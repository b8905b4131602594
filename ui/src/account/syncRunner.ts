// The account card's "Sync now": one account sync run and the text the card shows for it.
import { sync_now } from "../sync/syncRun";

export interface SyncResult {
  added: number;
  sent: number;
  removed: number;
  notes: string[];
}

// The one entry point of a run (single-flight): the card's "Sync now" joins a run in flight.
export function run_account_sync(): Promise<SyncResult> {
  return sync_now();
}

export function sync_summary(result: SyncResult): string {
  return [
    `Synced. ${result.added} added here, ${result.sent} sent, ${result.removed} removed from the account.`,
    ...result.notes,
  ].join(" ");
}
