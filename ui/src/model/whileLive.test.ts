import { describe, expect, it, vi } from "vitest";
import { deferred } from "../native/testing/fakeNative";
import { answer_while_live } from "./whileLive";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("answer_while_live", () => {
  it("hands on what comes while the effect is live, and drops what comes after its cleanup", async () => {
    const answered = vi.fn();
    const failed = vi.fn();
    const [live_answer, live_failure, late_answer, late_failure] = [1, 2, 3, 4].map(() => deferred<string>());
    answer_while_live(live_answer.promise, answered, failed);
    answer_while_live(live_failure.promise, answered, failed);
    const stops = [late_answer, late_failure].map((late) => answer_while_live(late.promise, answered, failed));
    stops.forEach((stop) => stop());
    live_answer.resolve("ready");
    live_failure.reject("broken");
    late_answer.resolve("late");
    late_failure.reject("late");
    await flush();
    expect(answered.mock.calls).toEqual([["ready"]]);
    expect(failed.mock.calls).toEqual([["broken"]]);
  });

  it("swallows a failure nobody asked to hear about", async () => {
    const failure = deferred<string>();
    answer_while_live(failure.promise, () => undefined);
    failure.reject("ignored");
    // An unhandled rejection would fail the run.
    await flush();
  });
});
