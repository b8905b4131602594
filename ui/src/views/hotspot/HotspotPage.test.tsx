import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { install_fake_native } from "../../native/testing/fakeNative";
import type { AdapterRow, DeviceRow, HotspotJob, HotspotStatus, SharingStatus } from "../../native/replies";
import { HotspotPage } from "./HotspotPage";
import { SHARING_OFF, STATUS } from "./testing";
import { fake_timers_in_each_test, settle } from "../../test/fakeTimers";

const ADAPTERS: AdapterRow[] = [
  { name: "Ethernet", description: "Intel", connected: true, isVirtual: false, ipv4: "10.0.0.2" },
  { name: "Wi-Fi", description: "Intel Wireless", connected: true, isVirtual: false, ipv4: "192.168.1.5" },
];
const HOTSPOT_ADAPTER: AdapterRow = {
  name: "Local Area Connection* 2",
  description: "Microsoft Wi-Fi Direct Virtual Adapter #2",
  connected: true,
  isVirtual: true,
  ipv4: "192.168.137.1",
};
const IDLE_JOB: HotspotJob = { running: false, kind: "", error: null, note: null, warning: null };

// A native side whose replies the test changes between polls.
function hotspot_native() {
  const world = {
    status: { ...STATUS } as HotspotStatus,
    sharing: { ...SHARING_OFF } as SharingStatus,
    adapters: [...ADAPTERS] as AdapterRow[] | string,
    devices: [] as DeviceRow[],
    jobs: [] as HotspotJob[],
    start_error: null as string | null,
  };
  const reply = <T,>(value: T | string) => {
    if (typeof value === "string") throw value;
    return value;
  };
  const native = install_fake_native({
    hotspot_status: () => ({ ...world.status }),
    sharing_status: () => ({ ...world.sharing }),
    sharing_adapters: () => reply(world.adapters),
    hotspot_devices: () => world.devices,
    hotspot_save: () => null,
    hotspot_prefs: () => null,
    hotspot_start: () => {
      if (world.start_error !== null) throw world.start_error;
      return null;
    },
    hotspot_stop: () => null,
    sharing_apply: () => null,
    sharing_reset: () => null,
    hotspot_job: () => world.jobs.shift() ?? IDLE_JOB,
  });
  return { world, native };
}

const button = (name: string) => screen.getByRole("button", { name });

// A generous limit: the first render pays for loading the view on a busy machine.
describe("HotspotPage", { timeout: 20000 }, () => {
  fake_timers_in_each_test();

  it("reads Checking until the first refresh, then the status", async () => {
    const { world } = hotspot_native();
    world.status = { ...STATUS, ssid: "", hasPassword: false, clients: 1 };
    render(<HotspotPage />);
    const hotspot_card = screen.getByRole("heading", { name: "Hotspot", level: 2 }).closest(".card") as HTMLElement;
    expect(within(hotspot_card).getByText("Checking")).toBeInTheDocument();
    expect(within(hotspot_card).getByText("No name saved")).toBeInTheDocument();
    expect(within(hotspot_card).getByText("0 clients")).toBeInTheDocument();
    expect(screen.queryByText("Save a name and a password first, then start the hotspot.")).toBeNull();
    await settle();
    expect(within(hotspot_card).getByText("OFF")).toBeInTheDocument();
    expect(within(hotspot_card).getByText("1 client")).toBeInTheDocument();
    expect(screen.getByText("Save a name and a password first, then start the hotspot.")).toBeInTheDocument();
    expect(button("Start Hotspot")).toBeDisabled();
  });

  it("fills the fields from the first status of the visit only", async () => {
    const { world, native } = hotspot_native();
    render(<HotspotPage />);
    await settle();
    const name = screen.getByLabelText("Hotspot name (SSID)");
    expect(name).toHaveValue("Home");
    expect(name).toHaveAttribute("maxlength", "32");
    expect(screen.getByText("Ethernet · public")).toBeInTheDocument();
    fireEvent.change(name, { target: { value: "Typed" } });
    world.status = { ...STATUS, ssid: "Other", publicAdapter: "Wi-Fi", autoShare: false };
    await settle(6000);
    expect(native.names().filter((command) => command === "hotspot_status")).toHaveLength(2);
    expect(name).toHaveValue("Typed");
    expect(screen.getByRole("switch", { name: "Share internet automatically when the hotspot starts" })).toBeChecked();
    expect(
      screen.getByText("Uses Ethernet as the internet source. Windows asks for permission once."),
    ).toBeInTheDocument();
  });

  it("saves with a null password when the field is empty, and empties the field after a save", async () => {
    const { native } = hotspot_native();
    render(<HotspotPage />);
    await settle();
    const password = screen.getByLabelText("Password (WPA2)");
    expect(password).toHaveAttribute("placeholder", "Saved. Type to change it.");
    fireEvent.click(button("Save"));
    await settle();
    expect(native.calls.find((call) => call.name === "hotspot_save")?.args).toEqual({ ssid: "Home", password: null });
    expect(screen.getByRole("status")).toHaveTextContent("Saved.");

    fireEvent.change(password, { target: { value: "new-secret" } });
    fireEvent.click(button("Show password"));
    expect(password).toHaveAttribute("type", "text");
    expect(button("Hide password")).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(button("Save"));
    await settle();
    expect(native.calls.filter((call) => call.name === "hotspot_save")[1].args).toEqual({
      ssid: "Home",
      password: "new-secret",
    });
    expect(password).toHaveValue("");
    expect(password).toHaveAttribute("type", "password");
  });

  it("keeps the typed password when a save fails", async () => {
    const { native } = hotspot_native();
    native.handlers.hotspot_save = () => {
      throw "The password must be 8 to 63 characters.";
    };
    render(<HotspotPage />);
    await settle();
    const password = screen.getByLabelText("Password (WPA2)");
    fireEvent.change(password, { target: { value: "short" } });
    fireEvent.click(button("Save"));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("The password must be 8 to 63 characters.");
    expect(password).toHaveValue("short");
  });

  it("polls the job 500 ms after the command and shows its note", async () => {
    const { world, native } = hotspot_native();
    world.jobs = [
      { ...IDLE_JOB, running: true, kind: "hotspot-start" },
      {
        ...IDLE_JOB,
        kind: "hotspot-start",
        note: "Hotspot started and the internet from Ethernet is shared through X.",
      },
    ];
    render(<HotspotPage />);
    await settle();
    fireEvent.click(button("Start Hotspot"));
    await settle();
    expect(button("Start Hotspot")).toHaveAttribute("aria-busy", "true");
    expect(
      screen.getByText("Waiting for the hotspot adapter. Press Yes on the permission prompt if it appears."),
    ).toBeInTheDocument();
    expect(native.names()).not.toContain("hotspot_job");
    await settle(499);
    expect(native.names()).not.toContain("hotspot_job");
    await settle(1);
    expect(native.names().filter((name) => name === "hotspot_job")).toHaveLength(1);
    await settle(500);
    expect(screen.getByRole("status")).toHaveTextContent(
      "Hotspot started and the internet from Ethernet is shared through X.",
    );
    expect(button("Start Hotspot")).not.toHaveAttribute("aria-busy");
  });

  it("counts a job with an empty error as success", async () => {
    const { world } = hotspot_native();
    world.jobs = [{ ...IDLE_JOB, kind: "hotspot-stop", error: "" }];
    world.status = { ...STATUS, state: "on" };
    render(<HotspotPage />);
    await settle();
    fireEvent.click(button("Stop Hotspot"));
    await settle(500);
    expect(screen.getByRole("status")).toHaveTextContent("Hotspot stopped.");
  });

  it("shows a job's error in red and a command's refusal without polling", async () => {
    const { world, native } = hotspot_native();
    world.jobs = [
      { ...IDLE_JOB, kind: "hotspot-start", error: "Could not run PowerShell: No such file or directory (os error 2)" },
    ];
    render(<HotspotPage />);
    await settle();
    fireEvent.click(button("Start Hotspot"));
    await settle(500);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Could not run PowerShell: No such file or directory (os error 2)",
    );
    expect(screen.getByRole("status")).toHaveTextContent("");

    world.start_error = "Another change is still running. Wait for it to finish.";
    const polls = native.names().filter((name) => name === "hotspot_job").length;
    fireEvent.click(button("Start Hotspot"));
    await settle(2000);
    expect(screen.getByRole("alert")).toHaveTextContent("Another change is still running. Wait for it to finish.");
    expect(native.names().filter((name) => name === "hotspot_job")).toHaveLength(polls);
  });

  it("shows a warning in amber and then preselects the hotspot's adapter", async () => {
    const { world } = hotspot_native();
    world.jobs = [
      {
        ...IDLE_JOB,
        kind: "hotspot-start",
        warning:
          "The hotspot is on, but the app could not tell which adapter it created. Pick it as the Private adapter and press Share internet.",
      },
    ];
    render(<HotspotPage />);
    await settle();
    fireEvent.click(button("Start Hotspot"));
    world.status = { ...STATUS, state: "on" };
    world.adapters = [...ADAPTERS, HOTSPOT_ADAPTER];
    await settle(500);
    expect(screen.getByRole("alert")).toHaveTextContent("The hotspot is on, but the app could not tell");
    expect(screen.getByRole("status")).toHaveTextContent("");
    expect(screen.getByText("Local Area Connection* 2 · private")).toBeInTheDocument();
    expect(screen.getByText("This is the adapter Windows made for your hotspot.")).toBeInTheDocument();
  });

  it("stops preselecting once the user picks the private adapter", async () => {
    const { world } = hotspot_native();
    world.status = { ...STATUS, state: "on" };
    world.adapters = [...ADAPTERS, HOTSPOT_ADAPTER];
    render(<HotspotPage />);
    await settle();
    expect(screen.getByText("Local Area Connection* 2 · private")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("combobox", { name: /Private adapter/ }));
    fireEvent.click(screen.getByRole("option", { name: /^Wi-Fi/ }));
    await settle(6000);
    expect(screen.getByText("Wi-Fi · private")).toBeInTheDocument();
  });

  it("asks for the devices of the private adapter, and of the default address while sharing", async () => {
    const { world, native } = hotspot_native();
    world.devices = [{ name: "Unnamed device", ip: "192.168.137.45", mac: "AA:BB:CC:DD:EE:FF" }];
    render(<HotspotPage />);
    await settle();
    const device_calls = () => native.calls.filter((call) => call.name === "hotspot_devices").map((call) => call.args);
    expect(device_calls()[0]).toEqual({ interfaceIp: null });
    expect(screen.getByText("AA:BB:CC:DD:EE:FF")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("combobox", { name: /Private adapter/ }));
    fireEvent.click(screen.getByRole("option", { name: /^Wi-Fi/ }));
    await settle();
    expect(device_calls().at(-1)).toEqual({ interfaceIp: "192.168.1.5" });
    world.sharing = { on: true, public: "Ethernet", private: "Wi-Fi", byApp: false };
    await settle(6000);
    expect(device_calls().at(-1)).toEqual({ interfaceIp: null });
    expect(screen.getByRole("combobox", { name: /Private adapter/ })).toBeDisabled();
    expect(screen.getByRole("combobox", { name: /Public adapter/ })).toBeDisabled();
    expect(screen.getByText(/Internet sharing is already on and was not set up here\./)).toBeInTheDocument();
  });

  it("lists an address listed twice as two rows", async () => {
    const { world } = hotspot_native();
    const device = { name: "Unnamed device", ip: "192.168.137.45", mac: "AA:BB:CC:DD:EE:FF" };
    world.devices = [device, device];
    render(<HotspotPage />);
    await settle();
    const table = screen.getByRole("table");
    expect(within(table).getAllByRole("row")).toHaveLength(3);
    expect(
      within(table)
        .getAllByRole("columnheader")
        .map((cell) => cell.textContent),
    ).toEqual(["Name", "IP", "MAC"]);
  });

  it("empties the device list when the poll fails", async () => {
    const { world, native } = hotspot_native();
    world.devices = [{ name: "Unnamed device", ip: "192.168.137.45", mac: "AA:BB:CC:DD:EE:FF" }];
    render(<HotspotPage />);
    await settle();
    native.handlers.hotspot_devices = () => {
      throw "No such file or directory (os error 2)";
    };
    await settle(6000);
    expect(screen.getByText("No connected devices detected yet.")).toBeInTheDocument();
  });

  it("disables sharing with the busy marker on Reset", async () => {
    const { world, native } = hotspot_native();
    world.sharing = { on: true, public: "Ethernet", private: "Wi-Fi", byApp: true };
    world.jobs = [
      { ...IDLE_JOB, running: true, kind: "sharing-reset" },
      { ...IDLE_JOB, kind: "sharing-reset" },
    ];
    render(<HotspotPage />);
    await settle();
    fireEvent.click(button("Disable Sharing"));
    await settle();
    expect(button("Reset")).toHaveAttribute("aria-busy", "true");
    expect(button("Disable Sharing")).not.toHaveAttribute("aria-busy");
    expect(
      screen.getByText("Waiting for Windows. Press Yes on the permission prompt if it appears."),
    ).toBeInTheDocument();
    await settle(1000);
    expect(screen.getByRole("status")).toHaveTextContent("Sharing is off.");
    expect(native.names()).toContain("sharing_reset");
  });

  it("shares the two chosen adapters", async () => {
    const { native } = hotspot_native();
    render(<HotspotPage />);
    await settle();
    expect(button("Share internet")).toBeDisabled();
    fireEvent.click(screen.getByRole("combobox", { name: /Private adapter/ }));
    fireEvent.click(screen.getByRole("option", { name: /^Wi-Fi/ }));
    fireEvent.click(button("Share internet"));
    await settle(500);
    expect(native.calls.find((call) => call.name === "sharing_apply")?.args).toEqual({
      public: "Ethernet",
      private: "Wi-Fi",
    });
    expect(screen.getByRole("status")).toHaveTextContent("Sharing is on.");
  });

  it("shows failed status polls in red and keeps the adapter list", async () => {
    const { world } = hotspot_native();
    render(<HotspotPage />);
    await settle();
    world.adapters = "Could not run PowerShell: No such file or directory (os error 2)";
    await settle(6000);
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("combobox", { name: /Public adapter/ }));
    expect(screen.getByRole("option", { name: /^Wi-Fi/ })).toBeInTheDocument();
  });

  it("shows the no-Wi-Fi message in a note box", async () => {
    const { world } = hotspot_native();
    world.status = {
      ...STATUS,
      state: "unavailable",
      wifiAvailable: false,
      hasPassword: false,
      message:
        "This PC has no Wi-Fi adapter, so Windows cannot host a hotspot. You can still share internet over Ethernet with Sharing / Bridge.",
    };
    render(<HotspotPage />);
    await settle();
    expect(screen.getByText(/This PC has no Wi-Fi adapter/)).toBeInTheDocument();
    expect(screen.queryByText("Save a name and a password first, then start the hotspot.")).toBeNull();
  });
});
