// The VPN view's steps that take more than one native command: turning a tunnel on or off and
// waiting for the native job that does it, and deleting a tunnel with its tombstone.
import { record_tunnel_tombstone } from "../../model/tunnelTombstones";
import { page_commands } from "../../native/commands";
import { CommandError } from "../../native/invoke";

export const JOB_POLL_MS = 400;

// Turns the tunnel on or off, then polls vpn_job every 400 ms, the first poll 400 ms after
// vpn_set answered, for as long as the job runs; fails with the job's error when it has a
// non-empty one. The native job has its own time limits, so the polls have none; they end
// early, quietly, once nobody waits for the outcome any more (the view was left).
export async function wait_for_tunnel_job(
  name: string,
  on: boolean,
  still_wanted: () => boolean = () => true,
  sleep: (ms: number) => Promise<void> = default_sleep,
): Promise<void> {
  await page_commands.vpnSet(name, on);
  for (;;) {
    await sleep(JOB_POLL_MS);
    if (!still_wanted()) return;
    const job = await page_commands.vpnJob();
    if (!job.running) {
      if (typeof job.error === "string" && job.error !== "") throw new CommandError("vpn_job", job.error);
      return;
    }
  }
}

// Deletes the tunnel, then records its tombstone so that a later sync does not bring it back.
// This is the one place that writes a deletion's tombstone; a deletion that failed records
// nothing and fails with its text.
export async function delete_tunnel(name: string): Promise<void> {
  await page_commands.vpnDelete(name);
  try {
    await record_tunnel_tombstone(name);
  } catch {
    // The tunnel is deleted either way; without a tombstone a later sync may bring it back.
  }
}

function default_sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
