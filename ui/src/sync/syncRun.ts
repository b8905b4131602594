// One sync run (IP Storage, then filters, then tunnels), the single-flight entry point, and
// the automatic runs the page shell starts.
import { SyncError } from "../account/request";
import { get_valid_token, load_cloud_session, update_cloud_session } from "../account/session";
import { error_text } from "../model/errorText";
import { on_ip_storage_edited } from "../model/ipStorage";
import { sync_filters } from "./filterStep";
import { sync_ip_storage } from "./ipStorageStep";
import type { SyncResult } from "./result";
import { sync_tunnels } from "./tunnelStep";

export async function run_sync(): Promise<SyncResult> {
  const { token, session } = await get_valid_token();
  const result: SyncResult = { added: 0, sent: 0, removed: 0, notes: [] };
  await sync_ip_storage(token, result);
  const filters_hash = await sync_filters(token, result, session.filtersHash);
  await sync_tunnels(token, result);
  // Read the stored session again, so tokens renewed meanwhile survive. A sign-out (or another
  // account signed in) while the run went on is never undone: then nothing is written.
  await update_cloud_session((stored) => {
    if (stored === null || stored.userId !== session.userId || stored.email !== session.email) return undefined;
    return { ...stored, filtersHash: filters_hash, lastSync: Date.now() };
  });
  return result;
}

let in_flight: Promise<SyncResult> | null = null;

// Every caller during a run gets that run's outcome.
export function sync_now(): Promise<SyncResult> {
  if (in_flight !== null) return in_flight;
  const run = run_sync();
  in_flight = run;
  const clear = () => {
    if (in_flight === run) in_flight = null;
  };
  run.then(clear, clear);
  return run;
}

export const FIRST_TICK_MS = 1_500;
export const REPEAT_MS = 300_000;
export const AFTER_EDIT_MS = 3_000;

export type SyncReport = (outcome: SyncResult | SyncError) => void;

export function start_auto_sync(report?: SyncReport): () => void {
  const tick = async () => {
    try {
      const session = await load_cloud_session();
      if (session === null) return;
      const result = await sync_now();
      report?.(result);
    } catch (failure) {
      report?.(failure instanceof SyncError ? failure : new SyncError(error_text(failure)));
    }
  };
  const first = setTimeout(() => void tick(), FIRST_TICK_MS);
  const repeat = setInterval(() => void tick(), REPEAT_MS);
  let after_edit: ReturnType<typeof setTimeout> | undefined;
  const stop_listening = on_ip_storage_edited(() => {
    if (after_edit !== undefined) clearTimeout(after_edit);
    after_edit = setTimeout(() => {
      after_edit = undefined;
      void tick();
    }, AFTER_EDIT_MS);
  });
  return () => {
    clearTimeout(first);
    clearInterval(repeat);
    if (after_edit !== undefined) clearTimeout(after_edit);
    stop_listening();
  };
}
