import { describe, expect, it } from "vitest";
import { CommandError } from "../../native/invoke";
import { install_fake_native } from "../../native/testing/fakeNative";
import { wait_for_hotspot_job } from "./hotspotCommands";

const no_sleep = () => Promise.resolve();

function job(running: boolean, error: string | null) {
  return { running, kind: "hotspot-start", error, note: null, warning: null };
}

describe("wait_for_hotspot_job", () => {
  it("fails with a CommandError carrying the job's text, and hands on the record of a job that ends without one", async () => {
    for (const error of [null, ""]) {
      install_fake_native({ hotspot_job: () => job(false, error) });
      await expect(wait_for_hotspot_job(no_sleep)).resolves.toEqual(job(false, error));
    }

    const records = [job(true, null), job(false, "The hotspot could not be started.")];
    const native = install_fake_native({ hotspot_job: () => records.shift() });
    const failure: unknown = await wait_for_hotspot_job(no_sleep).catch((caught) => caught);
    expect(failure).toBeInstanceOf(CommandError);
    expect(failure).toMatchObject({ command: "hotspot_job", message: "The hotspot could not be started." });
    expect(native.names()).toEqual(["hotspot_job", "hotspot_job"]);
  });
});
