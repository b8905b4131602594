import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { PacketSummary } from "../../native/commands";
import { install_fake_native } from "../../native/testing/fakeNative";
import { CapturePage } from "./CapturePage";
import { COLUMNS_KEY } from "./packetTableModel";

const ADAPTERS = [
  { name: "eth0", description: "Wired", connected: false },
  { name: "wlan0", description: "Wireless", connected: true },
];

let next_id = 1;
function out(dst: string, fields: Partial<PacketSummary> = {}): PacketSummary {
  return {
    id: next_id++,
    time: Date.now() / 1000,
    src: "192.168.1.5",
    dst,
    srcPort: 50000,
    dstPort: 443,
    protocol: "UDP",
    length: 90,
    head: "",
    ...fields,
  };
}

function capture_native(options: { adapters?: unknown[]; last?: string | null; polls?: unknown[] } = {}) {
  const polls = [...(options.polls ?? [])];
  let settings = { updateCheck: true, lastAdapter: options.last ?? null };
  return install_fake_native({
    list_adapters: () => options.adapters ?? ADAPTERS,
    get_settings: () => settings,
    set_settings: (args) => {
      settings = args.settings as typeof settings;
      return null;
    },
    get_store: () => null,
    start_capture: () => null,
    poll_capture: () => polls.shift() ?? { rows: [], running: true, error: null },
    stop_capture: () => [],
    geo_lookup: (args) =>
      Object.fromEntries((args.ips as string[]).map((ip) => [ip, { code: "US", name: "United States" }])),
    ip_details: () => [],
  });
}

describe("CapturePage", () => {
  beforeEach(() => {
    window.localStorage.clear();
  });

  it("preselects the first adapter when the last one is gone, and saves the choice on start", async () => {
    const native = capture_native({ last: "gone0" });
    render(<CapturePage />);
    await screen.findByText("Wired");
    fireEvent.click(screen.getByRole("button", { name: "Start capture" }));
    await screen.findByRole("button", { name: "Stop capture" });
    expect(native.calls.find((call) => call.name === "start_capture")?.args).toEqual({ adapter: "eth0", filter: "" });
    await expect
      .poll(() => native.calls.find((call) => call.name === "set_settings")?.args)
      .toEqual({
        settings: { updateCheck: true, lastAdapter: "eth0" },
      });
  });

  it("without adapters shows No adapters found and keeps Start disabled", async () => {
    capture_native({ adapters: [] });
    render(<CapturePage />);
    await screen.findByText("No adapters found");
    expect(screen.getByRole("button", { name: "Start capture" })).toBeDisabled();
  });

  it("shows polled rows in the IP list with their country and in the table", async () => {
    const rows = [out("8.8.8.8"), out("8.8.8.8"), out("8.8.8.8"), out("10.0.0.9")];
    capture_native({ last: "wlan0", polls: [{ rows, running: true, error: null }] });
    render(<CapturePage />);
    await screen.findByText("Wireless (connected)");
    fireEvent.click(screen.getByRole("button", { name: "Start capture" }));
    const list = await screen.findByRole("table", { name: "IP list" }, { timeout: 5000 });
    await expect.poll(() => within(list).queryByText("United States")).not.toBeNull();
    expect(within(list).queryByText("10.0.0.9")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show traffic" }));
    fireEvent.click(screen.getByRole("tab", { name: /All Traffic/ }));
    const table = screen.getByRole("table", { name: "Captured packets" });
    expect(within(table).getAllByText("192.168.1.5").length).toBe(4);
    fireEvent.click(screen.getByRole("tab", { name: /Filtered Traffic/ }));
    expect(within(screen.getByRole("table", { name: "Captured packets" })).getAllByText("192.168.1.5").length).toBe(3);
  });

  it("keeps the visible columns in local storage and never hides the last one", async () => {
    window.localStorage.setItem(COLUMNS_KEY, JSON.stringify(["time"]));
    capture_native();
    render(<CapturePage />);
    fireEvent.click(screen.getByRole("button", { name: "Show traffic" }));
    fireEvent.click(screen.getByRole("button", { name: "Columns" }));
    expect(screen.getByText("Visible columns")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("switch", { name: "Show Time" }));
    expect(screen.getByRole("switch", { name: "Show Time" })).toBeChecked();
    fireEvent.click(screen.getByRole("switch", { name: "Show Bytes" }));
    expect(JSON.parse(window.localStorage.getItem(COLUMNS_KEY)!)).toEqual(["bytes", "time"]);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByText("Visible columns")).toBeNull();
    expect(screen.getByText("No capture yet")).toBeInTheDocument();
  });
});
