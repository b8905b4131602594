export type { SyncResult } from "../account/syncRunner";
