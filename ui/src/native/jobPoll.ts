// Waiting for a native job: after the command that started it has answered, the job's status
// command is polled at a fixed interval for as long as the job runs. The native jobs have
// their own time limits, so the polls have none.
import { CommandError } from "./invoke";

export interface JobRecord {
  running: boolean;
  error: string | null;
}

export interface JobPoll<T extends JobRecord> {
  // The status command, named in the error of a job that failed.
  command: string;
  read: () => Promise<T>;
  interval_ms: number;
  // Polls end early, quietly, once nobody waits for the outcome any more (a view was left).
  still_wanted?: () => boolean;
  sleep?: (ms: number) => Promise<void>;
}

// The first poll comes one interval after the call; resolves with the record of the job that
// no longer runs (undefined when the polls ended early), or fails with the job's error when it
// has a non-empty one.
export async function wait_for_job<T extends JobRecord>({
  command,
  read,
  interval_ms,
  still_wanted = () => true,
  sleep = default_sleep,
}: JobPoll<T>): Promise<T | undefined> {
  for (;;) {
    await sleep(interval_ms);
    if (!still_wanted()) return undefined;
    const job = await read();
    if (!job.running) {
      if (typeof job.error === "string" && job.error !== "") throw new CommandError(command, job.error);
      return job;
    }
  }
}

function default_sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
