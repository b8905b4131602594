import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateCheckReply } from "../native/commands";

const UP_TO_DATE: UpdateCheckReply = {
  status: "up-to-date",
  current: "0.2.30",
  latest: "0.2.30",
  url: null,
  notes: null,
  canInstall: false,
  message: "You have the latest version.",
};
const AVAILABLE: UpdateCheckReply = {
  status: "available",
  current: "0.2.30",
  latest: "0.2.31",
  url: "https://example.test/setup.exe",
  notes: null,
  canInstall: false,
  message: "Version 0.2.31 is available.",
};

// Each test starts with fresh page-wide stores, as a new page load does.
async function load() {
  vi.resetModules();
  const fake = await import("../native/testing/fakeNative");
  const { AppShell } = await import("./AppShell");
  const filters = await import("../model/filterList");
  return { fake, AppShell, filters };
}

type Loaded = Awaited<ReturnType<typeof load>>;
let m: Loaded;

function base_handlers(reply: UpdateCheckReply | Promise<never> = UP_TO_DATE) {
  return {
    check_update: () => reply,
    get_filters: () => null,
    get_settings: () => ({ updateCheck: true, lastAdapter: null }),
    data_folder: () => "/data",
  };
}

const holder = (id: string) => document.querySelector<HTMLElement>(`[data-view="${id}"]`);
const nav = () => within(screen.getByRole("navigation", { name: "Main" }));

beforeEach(async () => {
  m = await load();
});

describe("AppShell", () => {
  it("opens on Capture and makes the start-up calls in order", async () => {
    const native = m.fake.install_fake_native(base_handlers());
    render(<m.AppShell />);
    expect(holder("capture")).toBeVisible();
    expect(nav().getByRole("button", { name: "Capture" })).toHaveAttribute("aria-current", "page");
    await waitFor(() => expect(native.names()).toContain("get_filters"));
    const shell_calls = native.names().filter((name) => name === "check_update" || name === "get_filters");
    expect(shell_calls).toEqual(["check_update", "get_filters"]);
  });

  it("shows each view from its navigation item; VPN and Hotspot exist only while chosen", async () => {
    m.fake.install_fake_native(base_handlers());
    render(<m.AppShell />);
    const ids = ["capture", "filters", "devices", "ip-storage", "vpn", "hotspot", "help", "settings"];
    const labels = ["Capture", "Filters", "Devices", "IP Storage", "VPN", "Hotspot", "Help", "Settings"];
    expect(
      nav()
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(labels);
    for (const [index, label] of labels.entries()) {
      await userEvent.click(nav().getByRole("button", { name: label }));
      const shown = ids[index];
      expect(nav().getByRole("button", { name: label })).toHaveAttribute("aria-current", "page");
      for (const id of ids) {
        const element = holder(id);
        if (id === shown) expect(element).toBeVisible();
        else if (id === "vpn" || id === "hotspot") expect(element).toBeNull();
        else expect(element).not.toBeVisible();
      }
    }
    expect(screen.queryByRole("button", { name: "Admin" })).toBeNull();
  });

  it("keeps a hidden view's state: an opened Help answer stays open", async () => {
    m.fake.install_fake_native(base_handlers());
    render(<m.AppShell />);
    await userEvent.click(nav().getByRole("button", { name: "Help" }));
    await userEvent.click(screen.getByText("Where are my files?"));
    await userEvent.click(nav().getByRole("button", { name: "Capture" }));
    await userEvent.click(nav().getByRole("button", { name: "Help" }));
    expect(screen.getByText("Where are my files?").closest("details")?.open).toBe(true);
  });

  it("shows no banner without a reply or for a reply that is not available", async () => {
    m.fake.install_fake_native(base_handlers(Promise.reject("offline") as Promise<never>));
    render(<m.AppShell />);
    await act(async () => undefined);
    expect(screen.queryByText(/Details are in Settings/)).toBeNull();
  });

  it("banner with canInstall false opens Settings, and an up-to-date Check now removes it", async () => {
    const native = m.fake.install_fake_native(base_handlers(AVAILABLE));
    render(<m.AppShell />);
    const banner = await screen.findByText("Version 0.2.31 is available. Details are in Settings.");
    await userEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    expect(holder("settings")).toBeVisible();
    native.handlers.check_update = () => UP_TO_DATE;
    const check_now = screen.getByRole("button", { name: "Check now" });
    await waitFor(() => expect(check_now).toBeEnabled());
    await userEvent.click(check_now);
    await waitFor(() => expect(banner).not.toBeInTheDocument());
  });

  it("banner with canInstall true offers its own Update now", async () => {
    m.fake.install_fake_native(base_handlers({ ...AVAILABLE, canInstall: true }));
    render(<m.AppShell />);
    expect(
      await screen.findByText("Version 0.2.31 is available. The app downloads it, checks it and opens the installer."),
    ).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "Update now" }).length).toBeGreaterThanOrEqual(1);
  });

  it("reloads the filter list on filters-synced", async () => {
    const native = m.fake.install_fake_native(base_handlers());
    render(<m.AppShell />);
    await waitFor(() => expect(native.names()).toContain("get_filters"));
    native.handlers.get_filters = () => [{ id: "f-1", name: "Synced" }];
    await act(async () => {
      window.dispatchEvent(new Event("filters-synced"));
    });
    await waitFor(() => expect(m.filters.filter_list.get().map((filter) => filter.name)).toEqual(["Synced"]));
  });

  it("a successful watch shows the Capture view", async () => {
    m.fake.install_fake_native({ ...base_handlers(), save_filters: () => null });
    render(<m.AppShell />);
    await userEvent.click(nav().getByRole("button", { name: "Devices" }));
    await act(() => m.filters.watch_address("192.168.1.20"));
    expect(holder("capture")).toBeVisible();
    expect(nav().getByRole("button", { name: "Capture" })).toHaveAttribute("aria-current", "page");
  });
});
