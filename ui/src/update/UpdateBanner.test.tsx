import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { UpdateCheckReply } from "../native/commands";
import { install_fake_native } from "../native/testing/fakeNative";
import { UpdateBanner } from "./UpdateBanner";

const AVAILABLE: UpdateCheckReply = {
  status: "available",
  current: "0.2.30",
  latest: "0.2.31",
  url: "https://updates.larkspan.app/setup.exe",
  notes: null,
  canInstall: true,
  message: "Version 0.2.31 is available.",
};

describe("UpdateBanner", () => {
  it("shows a failed Update now in place of its text, in the same row, and its text again on a new try", async () => {
    let calls = 0;
    install_fake_native({
      install_update: () => (calls++ === 0 ? Promise.reject("The download was interrupted.") : new Promise(() => {})),
    });
    render(<UpdateBanner reply={AVAILABLE} />);
    const banner = screen.getAllByRole("status")[0]!;
    await userEvent.click(within(banner).getByRole("button", { name: "Update now" }));
    const alert = await within(banner).findByRole("alert");
    expect(alert).toHaveTextContent("The download was interrupted.");
    // The text and the button are the banner's only two children: nothing is stacked under the button.
    expect(banner.children).toHaveLength(2);
    expect(banner.firstElementChild).toBe(alert);
    expect(within(banner).queryByText(/Version 0\.2\.31/)).toBeNull();

    await userEvent.click(within(banner).getByRole("button", { name: "Update now" }));
    expect(within(banner).queryByRole("alert")).toBeNull();
    expect(within(banner).getByText(/Version 0\.2\.31/)).toBeInTheDocument();
  });
});
