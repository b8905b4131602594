// The account card's "Sync now" runs the account sync through this slot, which the sync module
// fills when the page starts; until then a run fails with the project's not-built text.

export interface SyncResult {
  added: number;
  sent: number;
  removed: number;
  notes: string[];
}

type SyncRunner = () => Promise<SyncResult>;

let runner: SyncRunner = () => Promise.reject("This part of Larkspan is not built yet.");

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
