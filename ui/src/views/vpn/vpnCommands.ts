// The VPN view's steps that take more than one native command: turning a tunnel on or off and
// waiting for the native job that does it, and deleting a tunnel with its tombstone.
import { record_tunnel_tombstone } from "../../model/tunnelTombstones";
import { page_commands } from "../../native/commands";
import { wait_for_job } from "../../native/jobPoll";

export const JOB_POLL_MS = 400;

// Turns the tunnel on or off, then polls vpn_job every 400 ms, the first poll 400 ms after
// vpn_set answered, for as long as the job runs; fails with the job's error when it has a
// non-empty one. The polls end early, quietly, once nobody waits for the outcome any more (the
// view was left).
export async function wait_for_tunnel_job(
  name: string,
  on: boolean,
  still_wanted: () => boolean = () => true,
  sleep?: (ms: number) => Promise<void>,
): Promise<void> {
  await page_commands.vpnSet(name, on);
  await wait_for_job({ command: "vpn_job", read: page_commands.vpnJob, interval_ms: JOB_POLL_MS, still_wanted, sleep });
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
