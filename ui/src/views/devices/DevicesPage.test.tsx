import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PacketSummary, ScanHost } from "../../native/commands";
import type { SeenDevice } from "../../model/seenDevices";
import { settle } from "../../test/fakeTimers";
import { fresh_page_modules } from "../../test/freshModules";
import { address_number, ordered_devices, progress_percent, read_device_names, renamed } from "./devicesView";

type Modules = Awaited<ReturnType<typeof load_modules>>;

// Fresh modules for every test: the seen devices, the scan hosts and the filter list live as
// long as the page.
async function load_modules() {
  const page_wide = await fresh_page_modules();
  const seen = await import("../../model/seenDevices");
  const page = await import("./DevicesPage");
  return { ...page_wide, seen, page };
}

// One packet seen on the network, small and at time 100 unless told otherwise.
function packet(src: string, dst: string, fields: Partial<PacketSummary> = {}): PacketSummary {
  return { id: 1, time: 100, src, dst, srcPort: 1, dstPort: 2, protocol: "TCP", length: 40, head: "", ...fields };
}

function device(ip: string, last: number, packets = 1): SeenDevice {
  return { ip, packets, bytes: packets * 100, last };
}

describe("device rules", () => {
  it.each([
    ["10.0.0.1", 167772161],
    ["9.9.9.9", 151587081],
    ["fe80::1", 0],
    ["router", 0],
    ["1.2", 258],
  ])("address_number(%s) is %d", (address, expected) => {
    expect(address_number(address)).toBe(expected);
  });

  it("orders newest traffic first, then by address, scan-only devices last", () => {
    const list = [
      device("192.168.1.20", 0),
      device("192.168.1.3", 50),
      device("192.168.1.10", 0),
      device("10.0.0.5", 50),
      device("fe80::1", 90),
    ];
    expect(ordered_devices(list).map((item) => item.ip)).toEqual([
      "fe80::1",
      "10.0.0.5",
      "192.168.1.3",
      "192.168.1.10",
      "192.168.1.20",
    ]);
  });

  it("reads only text names and keeps any address as a key", () => {
    const names = read_device_names(JSON.parse('{"__proto__":"odd","10.0.0.1":"nas","x":5}'));
    expect([...names]).toEqual([
      ["__proto__", "odd"],
      ["10.0.0.1", "nas"],
    ]);
    expect(read_device_names([["a", "b"]]).size).toBe(0);
    expect(read_device_names(null).size).toBe(0);
  });

  it.each([
    ["a new name", "", "  nas  ", "nas"],
    ["a long name is cut to 40", "", "x".repeat(50), "x".repeat(40)],
    ["a cleared name goes", "nas", "   ", undefined],
    ["an unchanged name saves nothing", "nas", " nas ", null],
  ])("%s", (_case, before, typed, expected) => {
    const names = new Map(before === "" ? [] : [["10.0.0.1", before]]);
    const next = renamed(names, "10.0.0.1", typed);
    if (expected === null) expect(next).toBeNull();
    else expect(next?.get("10.0.0.1")).toBe(expected);
  });

  it.each([
    [0, 254, 0],
    [127, 254, 50],
    [1, 3, 33],
    [254, 254, 100],
    [300, 254, 100],
  ])("progress %d of %d is %d%%", (value, maximum, expected) => {
    expect(progress_percent(value, maximum)).toBe(expected);
  });
});

let m: Modules;

function install(
  hooks: { labels?: unknown; scan_start?: () => unknown; polls?: (() => unknown)[]; adapters?: unknown } = {},
) {
  const stores: Record<string, unknown> = { labels: hooks.labels ?? null };
  const polls = hooks.polls ?? [];
  const native = m.fake.install_fake_native({
    get_store: (args) => stores[args.name as string] ?? null,
    save_store: (args) => {
      stores[args.name as string] = JSON.parse(JSON.stringify(args.value));
      return null;
    },
    save_filters: () => null,
    scan_start: hooks.scan_start ?? (() => "192.168.1.0/24"),
    scan_poll: () => (polls.shift() ?? (() => ({ running: false, scanned: 0, total: 0, hosts: [] })))(),
    scan_cancel: () => null,
    list_adapters: () => hooks.adapters ?? [],
  });
  return { stores, native };
}

const button = (name: string) => screen.getByRole("button", { name });
const rows = () =>
  screen
    .getAllByRole("row")
    .slice(1)
    .map((row) =>
      within(row)
        .getAllByRole("cell")
        .map((cell) => cell.textContent),
    );

const HOST: ScanHost = {
  ip: "192.168.1.20",
  mac: "a4-5e-60-c1-22-33",
  ports: [
    { port: 80, service: "http" },
    { port: 443, service: "https" },
  ],
};

describe("DevicesPage", { timeout: 20000 }, () => {
  beforeEach(async () => {
    m = await load_modules();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows the empty state until devices are seen", async () => {
    install();
    render(<m.page.DevicesPage />);
    await settle();
    expect(screen.getByText("No devices yet")).toBeInTheDocument();
    act(() =>
      m.seen.record_seen_devices([
        packet("192.168.1.5", "8.8.8.8", { srcPort: 5000, dstPort: 53, protocol: "UDP", length: 1200 }),
        packet("192.168.1.5", "192.168.1.20", {
          id: 2,
          time: 101,
          srcPort: null,
          dstPort: null,
          protocol: "ICMP",
          length: 64,
        }),
      ]),
    );
    // Each address says where it comes from, and the count above the table agrees with it.
    expect(rows().map((cells) => [cells[0], cells[4], cells[5]])).toEqual([
      ["192.168.1.5seen in traffic", "2", (1264).toLocaleString()],
      ["192.168.1.20seen in traffic", "1", "64"],
    ]);
    expect(screen.getByText("2 devices: 0 found by the scan, 2 seen only in captured traffic.")).toBeInTheDocument();
  });

  it("scans, shows progress, then the hosts merged with the traffic", async () => {
    install({
      polls: [
        () => ({ running: true, scanned: 100, total: 254, hosts: [] }),
        () => ({
          running: false,
          scanned: 254,
          total: 254,
          hosts: [HOST, { ip: "192.168.1.30", mac: null, ports: [] }],
        }),
      ],
    });
    act(() => m.seen.record_seen_devices([packet("192.168.1.20", "1.1.1.1")]));
    render(<m.page.DevicesPage />);
    await settle();
    fireEvent.click(button("Start scan"));
    await settle();
    expect(screen.getByText("Network: 192.168.1.0/24")).toBeInTheDocument();
    expect(button("Stop scan")).toBeInTheDocument();
    await settle(400);
    expect(screen.getByRole("progressbar", { name: "Addresses checked" })).toHaveAttribute("aria-valuenow", "100");
    expect(screen.getByText("100 / 254")).toBeInTheDocument();
    await settle(400);
    // A finished scan is not a failure: the full bar keeps the accent.
    const bar = screen.getByRole("progressbar", { name: "Scan finished" });
    expect(bar).toHaveAttribute("data-full");
    expect(bar.innerHTML).not.toContain("danger");
    expect(screen.getByText("254 / 254")).not.toHaveClass("text-danger");
    expect(screen.getByText("Found 2 devices. They are in the table below.")).toBeInTheDocument();
    expect(button("Start scan")).toBeInTheDocument();
    expect(rows().map((cells) => cells.slice(0, 5))).toEqual([
      [
        "192.168.1.20found by the scan · seen in traffic",
        "Name for 192.168.1.20",
        "a4-5e-60-c1-22-33",
        "80 (http), 443 (https)",
        "1",
      ],
      ["192.168.1.30found by the scan", "Name for 192.168.1.30", "", "", "0"],
    ]);
    expect(screen.getByText("2 devices: 2 found by the scan, 0 seen only in captured traffic.")).toBeInTheDocument();
  });

  it("marks this computer, keeps its row and Watch, and leaves it out of the counts", async () => {
    install({
      adapters: [
        { name: "eth0", description: "eth0", connected: true, addresses: ["192.168.1.5", "FD77::2"] },
        { name: "lo", description: "lo", connected: false, addresses: ["127.0.0.1", "::1"] },
      ],
      polls: [() => ({ running: false, scanned: 254, total: 254, hosts: [{ ...HOST, ip: "192.168.1.5" }, HOST] })],
    });
    act(() =>
      m.seen.record_seen_devices([
        packet("192.168.1.5", "192.168.1.20", { time: 101 }),
        packet("fd77::2", "fd77::9", { time: 100 }),
      ]),
    );
    render(<m.page.DevicesPage />);
    await settle();
    fireEvent.click(button("Start scan"));
    await settle();
    await settle(400);
    // The scan finds this computer too: it is not one of the devices found.
    expect(screen.getByText("Found 1 device. They are in the table below.")).toBeInTheDocument();
    const marked = screen.getAllByRole("row").filter((row) => row.hasAttribute("data-this-computer"));
    expect(marked.map((row) => within(row).getAllByRole("cell")[0]!.textContent)).toEqual([
      "192.168.1.5This computerfound by the scan · seen in traffic",
      "fd77::2This computerseen in traffic",
    ]);
    // Its row keeps its traffic, its name field and its Watch button.
    expect(within(marked[0]!).getByRole("textbox", { name: "Name for 192.168.1.5" })).toBeInTheDocument();
    expect(within(marked[1]!).getByRole("button", { name: "Watch traffic to and from fd77::2" })).toBeInTheDocument();
    expect(rows()).toHaveLength(4);
    expect(
      screen.getByText(
        "2 devices: 1 found by the scan, 1 seen only in captured traffic. This computer is marked in the table and not counted.",
      ),
    ).toBeInTheDocument();
  });

  it("says so when no device answered, and Stop asks the scan to end", async () => {
    const { native } = install({
      polls: [
        () => ({ running: true, scanned: 3, total: 254, hosts: [] }),
        () => ({ running: false, scanned: 254, total: 254, hosts: [] }),
      ],
    });
    render(<m.page.DevicesPage />);
    await settle();
    fireEvent.click(button("Start scan"));
    await settle();
    await settle(400);
    fireEvent.click(button("Stop scan"));
    await settle();
    expect(native.names()).toContain("scan_cancel");
    await settle(400);
    expect(
      screen.getByText(
        "No devices answered. Devices that block all connections and have not talked to this computer will not show up.",
      ),
    ).toBeInTheDocument();
    const polls = native.names().filter((name) => name === "scan_poll").length;
    await settle(2000);
    expect(native.names().filter((name) => name === "scan_poll").length).toBe(polls);
  });

  it("shows a refused start and does not poll", async () => {
    const { native } = install({
      scan_start: () => {
        throw "You can only scan the network this computer is on.";
      },
    });
    render(<m.page.DevicesPage />);
    await settle();
    fireEvent.click(button("Start scan"));
    await settle(1200);
    expect(screen.getByRole("alert")).toHaveTextContent("You can only scan the network this computer is on.");
    expect(native.names()).not.toContain("scan_poll");
  });

  it("shows a failing poll and stops polling", async () => {
    const { native } = install({
      polls: [
        () => {
          throw "scan results are locked";
        },
      ],
    });
    render(<m.page.DevicesPage />);
    await settle();
    fireEvent.click(button("Start scan"));
    await settle();
    await settle(400);
    expect(screen.getByRole("alert")).toHaveTextContent("scan results are locked");
    await settle(1200);
    expect(native.names().filter((name) => name === "scan_poll")).toHaveLength(1);
  });

  it("drops a reply that arrives after the card stopped polling", async () => {
    const late = m.fake.deferred<unknown>();
    const { native } = install({ polls: [() => late.promise] });
    const view = render(<m.page.DevicesPage />);
    await settle();
    fireEvent.click(button("Start scan"));
    await settle();
    await settle(400);
    expect(native.names().filter((name) => name === "scan_poll")).toHaveLength(1);
    view.unmount();
    await act(async () => {
      late.resolve({ running: false, scanned: 1, total: 254, hosts: [HOST] });
    });
    await settle(1200);
    expect(m.seen.device_list.get()).toEqual([]);
    expect(native.names().filter((name) => name === "scan_poll")).toHaveLength(1);
  });

  it("saves a name when its field is left, and removes a cleared one", async () => {
    const { stores } = install({ labels: { "192.168.1.5": "laptop" } });
    act(() => m.seen.record_seen_devices([packet("192.168.1.5", "192.168.1.9", { protocol: "UDP" })]));
    render(<m.page.DevicesPage />);
    await settle();
    const laptop = screen.getByRole("textbox", { name: "Name for 192.168.1.5" });
    expect(laptop).toHaveValue("laptop");
    const other = screen.getByRole("textbox", { name: "Name for 192.168.1.9" });
    expect(other).toHaveAttribute("maxLength", "40");
    fireEvent.change(other, { target: { value: "  printer " } });
    fireEvent.keyDown(other, { key: "Enter" });
    fireEvent.blur(other);
    await settle();
    expect(stores.labels).toEqual({ "192.168.1.5": "laptop", "192.168.1.9": "printer" });
    fireEvent.change(laptop, { target: { value: "  " } });
    fireEvent.blur(laptop);
    await settle();
    expect(stores.labels).toEqual({ "192.168.1.9": "printer" });
  });

  it("watches a device: its filter becomes the only one on and the Capture view shows", async () => {
    install();
    m.fake.install_fake_native({ save_filters: () => null });
    await m.list.replace_filters([
      { ...(await import("../../model/filters")).blank_filter("f-1"), name: "Old", enabled: true },
    ]);
    install();
    m.view.show_view("devices");
    act(() => m.seen.record_seen_devices([packet("192.168.1.20", "1.1.1.1")]));
    render(<m.page.DevicesPage />);
    await settle();
    fireEvent.click(button("Watch traffic to and from 192.168.1.20"));
    await settle();
    expect(m.list.filter_list.get().map((filter) => [filter.name, filter.enabled, filter.address])).toEqual([
      ["Old", false, ""],
      ["Watching 192.168.1.20", true, "192.168.1.20"],
    ]);
    expect(m.view.active_view.get()).toBe("capture");
  });
});
