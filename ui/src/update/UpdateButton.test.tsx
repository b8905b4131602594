import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { deferred, install_fake_native } from "../native/testing/fakeNative";
import { UpdateButton } from "./UpdateButton";

describe("UpdateButton", () => {
  it("shows the refusal under the button and reads Update now again", async () => {
    const install = deferred<string>();
    install_fake_native({ install_update: () => install.promise });
    render(<UpdateButton />);
    await userEvent.click(screen.getByRole("button", { name: "Update now" }));
    const busy = screen.getByRole("button", { name: "Downloading…" });
    expect(busy).toHaveAttribute("aria-busy", "true");
    expect(busy).toBeDisabled();
    await act(async () => install.reject("Check for updates first."));
    expect(screen.getByRole("alert")).toHaveTextContent("Check for updates first.");
    const again = screen.getByRole("button", { name: "Update now" });
    expect(again).toBeEnabled();
  });

  it("clears its error when pressed again and stays busy after a success", async () => {
    let calls = 0;
    install_fake_native({
      install_update: () => (calls++ === 0 ? Promise.reject("The download was interrupted.") : "started"),
    });
    render(<UpdateButton />);
    await userEvent.click(screen.getByRole("button", { name: "Update now" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The download was interrupted.");
    await userEvent.click(screen.getByRole("button", { name: "Update now" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(await screen.findByRole("button", { name: "Downloading…" })).toHaveAttribute("aria-busy", "true");
  });
});
