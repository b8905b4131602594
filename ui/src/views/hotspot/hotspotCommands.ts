// Waiting for the native job of a hotspot or sharing change.
import { page_commands } from "../../native/commands";
import { CommandError } from "../../native/invoke";
import type { HotspotJob } from "../../native/replies";

export const JOB_POLL_MS = 500;

// Polls hotspot_job every 500 ms, the first poll 500 ms after the command answered, until the
// job no longer runs; fails with the job's error when it has a non-empty one.
export async function wait_for_hotspot_job(sleep: (ms: number) => Promise<void> = default_sleep): Promise<HotspotJob> {
  for (;;) {
    await sleep(JOB_POLL_MS);
    const job = await page_commands.hotspotJob();
    if (!job.running) {
      if (typeof job.error === "string" && job.error !== "") throw new CommandError("hotspot_job", job.error);
      return job;
    }
  }
}

function default_sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
