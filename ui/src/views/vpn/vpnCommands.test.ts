import { describe, expect, it } from "vitest";
import { CommandError } from "../../native/invoke";
import { install_fake_native } from "../../shell/testing/fakeNative";
import { wait_for_tunnel_job } from "./vpnCommands";

const no_sleep = () => Promise.resolve();

describe("wait_for_tunnel_job", () => {
  it("fails with a CommandError carrying the job's text, and succeeds when the job ends without one", async () => {
    for (const error of [null, ""]) {
      install_fake_native({ vpn_set: () => null, vpn_job: () => ({ running: false, error }) });
      await expect(wait_for_tunnel_job("home", true, () => true, no_sleep)).resolves.toBeUndefined();
    }

    const jobs = [
      { running: true, error: null },
      { running: false, error: "Could not create the network adapter." },
    ];
    const native = install_fake_native({ vpn_set: () => null, vpn_job: () => jobs.shift() });
    const failure: unknown = await wait_for_tunnel_job("home", true, () => true, no_sleep).catch((caught) => caught);
    expect(failure).toBeInstanceOf(CommandError);
    expect(failure).toMatchObject({ command: "vpn_job", message: "Could not create the network adapter." });
    expect(native.names()).toEqual(["vpn_set", "vpn_job", "vpn_job"]);
  });
});
