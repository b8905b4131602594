import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import type { Settings, UpdateCheckReply } from "../native/commands";
import { deferred, install_fake_native } from "../native/testing/fakeNative";
import { SettingsPage } from "./SettingsPage";

const DISABLED: UpdateCheckReply = {
  status: "disabled",
  current: "0.2.30",
  latest: null,
  url: null,
  notes: null,
  canInstall: false,
  message: "Update check is turned off. No request was made.",
};
const UP_TO_DATE: UpdateCheckReply = {
  ...DISABLED,
  status: "up-to-date",
  latest: "0.2.30",
  message: "You have the latest version.",
};
const AVAILABLE: UpdateCheckReply = {
  status: "available",
  current: "0.2.30",
  latest: "0.2.31",
  url: "https://updates.example.test:8443/files/Larkspan-setup.exe",
  notes: "Faster capture.",
  canInstall: true,
  message: "Version 0.2.31 is available.",
};

// A native side that keeps the settings file and answers the update check from it.
function settings_native(start: Settings, folder = "/home/user/.local/share/app.larkspan.desktop") {
  let stored = { ...start };
  const native = install_fake_native({
    get_settings: () => ({ ...stored }),
    set_settings: (args) => {
      stored = args.settings as Settings;
      return null;
    },
    data_folder: () => folder,
    check_update: () => (stored.updateCheck ? UP_TO_DATE : DISABLED),
  });
  return { native, stored: () => stored };
}

// The shell's side of the page: it keeps the update reply and hands it back.
function Harness({ first = null }: { first?: UpdateCheckReply | null }) {
  const [reply, set_reply] = useState<UpdateCheckReply | null>(first);
  return <SettingsPage update={reply} onUpdate={set_reply} />;
}

const status_line = () => screen.getAllByRole("status").find((line) => line.textContent?.startsWith("Version"))!;

describe("SettingsPage", () => {
  it("reads before the first reply as Version …, then shows the folder and the switch", async () => {
    settings_native({ updateCheck: true, lastAdapter: null });
    render(<Harness />);
    expect(status_line()).toHaveTextContent(/^Version …$/);
    expect(screen.getByText("…")).toBeInTheDocument();
    const toggle = await screen.findByRole("switch", { name: "Check for updates" });
    expect(toggle).toHaveAttribute("aria-checked", "true");
    expect(screen.getByText("/home/user/.local/share/app.larkspan.desktop")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Check now" })).toBeEnabled();
  });

  it("with the check off at start shows the disabled reply, the switch off and Check now disabled", async () => {
    settings_native({ updateCheck: false, lastAdapter: null });
    render(<Harness first={DISABLED} />);
    expect(status_line().textContent).toBe("Version 0.2.30 · Update check is turned off. No request was made.");
    expect(await screen.findByRole("switch", { name: "Check for updates" })).toHaveAttribute("aria-checked", "false");
    expect(screen.getByRole("button", { name: "Check now" })).toBeDisabled();
  });

  it("turning the check off writes the record as read, keeps lastAdapter, and shows the disabled reply", async () => {
    const { native, stored } = settings_native({ updateCheck: true, lastAdapter: "eth0" });
    render(<Harness first={UP_TO_DATE} />);
    const toggle = await screen.findByRole("switch", { name: "Check for updates" });
    native.calls.length = 0;
    await userEvent.click(toggle);
    await waitFor(() => expect(status_line().textContent).toBe(`Version 0.2.30 · ${DISABLED.message}`));
    expect(native.names()).toEqual(["get_settings", "set_settings", "check_update"]);
    expect(stored()).toEqual({ updateCheck: false, lastAdapter: "eth0" });
    expect(toggle).toHaveAttribute("aria-checked", "false");
    expect(screen.getByRole("button", { name: "Check now" })).toBeDisabled();
  });

  it("keeps an adapter that the capture view stored after the page loaded", async () => {
    const { native, stored } = settings_native({ updateCheck: true, lastAdapter: null });
    render(<Harness />);
    const toggle = await screen.findByRole("switch", { name: "Check for updates" });
    await native.handlers.set_settings({ settings: { updateCheck: true, lastAdapter: "wlan0" } });
    await userEvent.click(toggle);
    await waitFor(() => expect(stored()).toEqual({ updateCheck: false, lastAdapter: "wlan0" }));
  });

  it("turning the check on only saves and leaves the status line as it was", async () => {
    const { native } = settings_native({ updateCheck: false, lastAdapter: null });
    render(<Harness first={DISABLED} />);
    const toggle = await screen.findByRole("switch", { name: "Check for updates" });
    native.calls.length = 0;
    await userEvent.click(toggle);
    await waitFor(() => expect(screen.getByRole("button", { name: "Check now" })).toBeEnabled());
    expect(native.names()).toEqual(["get_settings", "set_settings"]);
    expect(toggle).toHaveAttribute("aria-checked", "true");
    expect(status_line().textContent).toBe(`Version 0.2.30 · ${DISABLED.message}`);
  });

  it("a failing set_settings puts the switch back and shows the text", async () => {
    const { native } = settings_native({ updateCheck: true, lastAdapter: null });
    native.handlers.set_settings = () =>
      Promise.reject("Could not save the settings (Permission denied (os error 13)).");
    render(<Harness />);
    const toggle = await screen.findByRole("switch", { name: "Check for updates" });
    const saving = deferred<null>();
    native.handlers.set_settings = () => saving.promise;
    await userEvent.click(toggle);
    expect(toggle).toHaveAttribute("aria-checked", "false");
    await act(async () => saving.reject("Could not save the settings (Permission denied (os error 13))."));
    expect(toggle).toHaveAttribute("aria-checked", "true");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Could not save the settings (Permission denied (os error 13)).",
    );
  });

  it("a failed load shows the text, hides the switch, disables Check now and keeps …", async () => {
    const { native } = settings_native({ updateCheck: true, lastAdapter: null });
    native.handlers.data_folder = () => Promise.reject("Could not find the app data folder.");
    render(<Harness first={UP_TO_DATE} />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not find the app data folder.");
    expect(screen.queryByRole("switch")).toBeNull();
    expect(screen.getByRole("button", { name: "Check now" })).toBeDisabled();
    expect(screen.getByText("…")).toBeInTheDocument();
  });

  it("Check now is busy while it runs and hands its reply over", async () => {
    const { native } = settings_native({ updateCheck: true, lastAdapter: null });
    render(<Harness />);
    const button = screen.getByRole("button", { name: "Check now" });
    await waitFor(() => expect(button).toBeEnabled());
    const check = deferred<UpdateCheckReply>();
    native.handlers.check_update = () => check.promise;
    await userEvent.click(button);
    expect(button).toHaveAttribute("aria-busy", "true");
    await act(async () => check.resolve(AVAILABLE));
    expect(button).not.toHaveAttribute("aria-busy");
    expect(status_line().textContent).toBe("Version 0.2.30 · Version 0.2.31 is available.");
  });

  it("a failing Check now shows the text and keeps the reply", async () => {
    const { native } = settings_native({ updateCheck: true, lastAdapter: null });
    render(<Harness first={UP_TO_DATE} />);
    const button = screen.getByRole("button", { name: "Check now" });
    await waitFor(() => expect(button).toBeEnabled());
    native.handlers.check_update = () => Promise.reject("The check could not run.");
    await userEvent.click(button);
    expect(await screen.findByRole("alert")).toHaveTextContent("The check could not run.");
    expect(status_line().textContent).toBe("Version 0.2.30 · You have the latest version.");
  });
});

describe("the install box", () => {
  it("names the installer's host with a port other than 443 and offers Update now", async () => {
    settings_native({ updateCheck: true, lastAdapter: null });
    render(<Harness first={AVAILABLE} />);
    expect(screen.getByText("Faster capture.")).toBeInTheDocument();
    expect(
      screen.getByText(
        "The app downloads the installer from updates.example.test:8443, checks its checksum, then opens it.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Update now" })).toBeInTheDocument();
  });

  it("leaves out port 443", async () => {
    settings_native({ updateCheck: true, lastAdapter: null });
    render(<Harness first={{ ...AVAILABLE, url: "https://updates.example.test:443/setup.exe" }} />);
    expect(
      screen.getByText(
        "The app downloads the installer from updates.example.test, checks its checksum, then opens it.",
      ),
    ).toBeInTheDocument();
  });

  it("without canInstall shows the address as plain text", async () => {
    settings_native({ updateCheck: true, lastAdapter: null });
    render(<Harness first={{ ...AVAILABLE, canInstall: false, url: "https://example.test/setup.exe" }} />);
    expect(screen.getByText("Download: https://example.test/setup.exe")).toBeInTheDocument();
    expect(screen.queryByRole("link")).toBeNull();
    expect(screen.queryByRole("button", { name: "Update now" })).toBeNull();
  });

  it("with neither shows only the notes", async () => {
    settings_native({ updateCheck: true, lastAdapter: null });
    render(<Harness first={{ ...AVAILABLE, canInstall: false, url: null }} />);
    expect(screen.getByText("Faster capture.")).toBeInTheDocument();
    expect(screen.queryByText(/Download: /)).toBeNull();
    expect(screen.queryByText(/downloads the installer/)).toBeNull();
  });

  it("is absent for every other status", async () => {
    settings_native({ updateCheck: true, lastAdapter: null });
    render(<Harness first={{ ...UP_TO_DATE, notes: "Faster capture." }} />);
    expect(screen.queryByText("Faster capture.")).toBeNull();
  });
});
