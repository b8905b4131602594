// Waiting for the native job of a hotspot or sharing change.
import { page_commands } from "../../native/commands";
import { wait_for_job } from "../../native/jobPoll";
import type { HotspotJob } from "../../native/replies";

export const JOB_POLL_MS = 500;

// Polls hotspot_job every 500 ms, the first poll 500 ms after the command answered, until the
// job no longer runs; fails with the job's error when it has a non-empty one.
export async function wait_for_hotspot_job(sleep?: (ms: number) => Promise<void>): Promise<HotspotJob> {
  const job = await wait_for_job({
    command: "hotspot_job",
    read: page_commands.hotspotJob,
    interval_ms: JOB_POLL_MS,
    sleep,
  });
  // Without a still_wanted test the polls only end with a record.
  return job!;
}
