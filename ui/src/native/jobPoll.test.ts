import { describe, expect, it } from "vitest";
import { wait_for_job } from "./jobPoll";

describe("wait_for_job", () => {
  it("sleeps one interval before each poll, and polls on while the job runs", async () => {
    const events: string[] = [];
    const records = [
      { running: true, error: null },
      { running: true, error: null },
      { running: false, error: null },
    ];
    const job = await wait_for_job({
      command: "some_job",
      read: async () => {
        events.push("poll");
        return records.shift()!;
      },
      interval_ms: 250,
      sleep: async (ms) => {
        events.push(`sleep ${ms}`);
      },
    });
    expect(job).toEqual({ running: false, error: null });
    expect(events).toEqual(["sleep 250", "poll", "sleep 250", "poll", "sleep 250", "poll"]);
  });

  it("ends quietly, without another poll, once nobody waits for the outcome", async () => {
    let polls = 0;
    let wanted = true;
    const outcome = wait_for_job({
      command: "some_job",
      read: async () => {
        polls += 1;
        wanted = false; // the view is left while the job still runs
        return { running: true, error: null };
      },
      interval_ms: 1,
      still_wanted: () => wanted,
      sleep: () => Promise.resolve(),
    });
    await expect(outcome).resolves.toBeUndefined();
    expect(polls).toBe(1);
  });
});
