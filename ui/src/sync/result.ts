// What one sync run did, for the texts that report it.
export interface SyncResult {
  added: number;
  sent: number;
  removed: number;
  notes: string[];
}
