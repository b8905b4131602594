import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { install_fake_native } from "../../native/testing/fakeNative";
import type { TunnelSummary, VpnJobReply } from "../../native/replies";
import { PEER, tunnel } from "./testing";
import { VpnPage } from "./VpnPage";
import { fake_timers_in_each_test, settle } from "../../test/fakeTimers";
import { RIGHTS_LINE, TUNNEL_PERMISSION_TEXT } from "../../model/rightsLine";

const IDLE_JOB: VpnJobReply = { running: false, error: null };

// A native side whose replies the test changes between polls.
function vpn_native() {
  const world = {
    tunnels: [tunnel("home"), tunnel("office")] as TunnelSummary[],
    status_error: null as string | null,
    jobs: [] as VpnJobReply[],
    logs: {} as Record<string, string>,
    log_error: null as string | null,
    store: null as unknown,
    failures: {} as Record<string, string>,
  };
  const fails = (name: string) => {
    if (world.failures[name] !== undefined) throw world.failures[name];
  };
  const native = install_fake_native({
    vpn_status: () => {
      if (world.status_error !== null) throw world.status_error;
      return { installed: true, tunnels: world.tunnels.map((row) => ({ ...row })) };
    },
    vpn_log: (args) => {
      if (world.log_error !== null) throw world.log_error;
      return world.logs[args.name as string] ?? "";
    },
    vpn_read: (args) => {
      fails("vpn_read");
      return `[Interface]\nPrivateKey = <unchanged>\n# ${args.name as string}\n`;
    },
    vpn_update: () => {
      fails("vpn_update");
      return null;
    },
    vpn_import: (args) => {
      fails("vpn_import");
      world.tunnels = [...world.tunnels, tunnel(args.name as string)].sort((a, b) => a.name.localeCompare(b.name));
      return null;
    },
    vpn_delete: (args) => {
      fails("vpn_delete");
      world.tunnels = world.tunnels.filter((row) => row.name !== args.name);
      return null;
    },
    vpn_set: () => {
      fails("vpn_set");
      return null;
    },
    vpn_job: () => world.jobs.shift() ?? IDLE_JOB,
    vpn_set_option: (args) => {
      fails("vpn_set_option");
      world.tunnels = world.tunnels.map((row) =>
        row.name === args.name ? { ...row, killswitch: args.killswitch as boolean } : row,
      );
      return null;
    },
    get_store: () => world.store,
    save_store: (args) => {
      world.store = args.value;
      return null;
    },
  });
  const count = (name: string) => native.names().filter((called) => called === name).length;
  return { world, native, count };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const alert_texts = () => screen.queryAllByRole("alert").map((alert) => alert.textContent);
const tunnel_list = () => screen.getByRole("region", { name: "Tunnels" });
const details = () => screen.getByRole("region", { name: "Tunnel details" });

async function pick_file(file: File) {
  const input = screen.getByTestId("tunnel-file") as HTMLInputElement;
  fireEvent.change(input, { target: { files: [file] } });
  await settle(10);
  await settle(10);
}

// A generous limit: the first render pays for loading the view on a busy machine.
describe("VpnPage", { timeout: 20000 }, () => {
  fake_timers_in_each_test();

  it("shows the empty list only after the first status, and refreshes every 5 s", async () => {
    const { world, count } = vpn_native();
    world.tunnels = [];
    render(<VpnPage />);
    expect(screen.getByRole("heading", { name: "VPN", level: 1 })).toBeInTheDocument();
    expect(screen.queryByText("No tunnels yet. Add a WireGuard .conf file.")).toBeNull();
    await settle();
    expect(screen.getByText("No tunnels yet. Add a WireGuard .conf file.")).toBeInTheDocument();
    expect(within(details()).getByText("Pick a tunnel on the left, or add one.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
    expect(count("vpn_status")).toBe(1);
    await settle(4999);
    expect(count("vpn_status")).toBe(1);
    await settle(1);
    expect(count("vpn_status")).toBe(2);
    world.tunnels = [tunnel("later")];
    await settle(5000);
    expect(within(details()).getByRole("heading", { name: "Interface: later" })).toBeInTheDocument();
  });

  it("selects the first tunnel, keeps a picked one and moves to the first when it disappears", async () => {
    const { world } = vpn_native();
    render(<VpnPage />);
    await settle();
    const rows = within(tunnel_list()).getAllByRole("button", { name: / (in)?active$/ });
    expect(rows.map((row) => row.textContent)).toEqual(["home inactive", "office inactive"]);
    expect(rows[0]).toHaveAttribute("aria-current", "true");
    fireEvent.click(rows[1]);
    expect(within(details()).getByRole("heading", { name: "Interface: office" })).toBeInTheDocument();
    world.tunnels = [tunnel("home", { active: true }), tunnel("office")];
    await settle(5000);
    expect(within(details()).getByRole("heading", { name: "Interface: office" })).toBeInTheDocument();
    expect(button("home active")).toBeInTheDocument();
    world.tunnels = [tunnel("home")];
    await settle(5000);
    expect(within(details()).getByRole("heading", { name: "Interface: home" })).toBeInTheDocument();
  });

  it("says beside the DNS servers when the running tunnel could not set them", async () => {
    const { world } = vpn_native();
    const note = "DNS could not be set: /etc/resolv.conf could not be changed: Permission denied (os error 13)";
    world.tunnels = [tunnel("home", { active: true, dns: ["10.0.0.53"], dnsNote: note })];
    render(<VpnPage />);
    await settle();
    const panel = details();
    const servers = within(panel).getByText("DNS servers", { selector: "dt" }).nextSibling;
    expect(servers?.textContent).toBe("10.0.0.53" + note);
  });

  it("shows the details of a tunnel as the rules say", async () => {
    const { world } = vpn_native();
    world.tunnels = [
      tunnel("home", {
        publicKey: null,
        listenPort: 0,
        mtu: 1420,
        addresses: ["10.0.0.2/32", "fd00::2/128"],
        dns: ["1.1.1.1", "9.9.9.9"],
        fullTunnel: true,
        peers: [
          { ...PEER, hasPresharedKey: true, allowedIps: [], keepalive: 0 },
          { ...PEER, publicKey: "second", endpoint: null, allowedIps: ["0.0.0.0/0", "::/0"] },
        ],
      }),
    ];
    render(<VpnPage />);
    await settle();
    const panel = details();
    const row = (label: string) =>
      within(panel)
        .getAllByText(label, { selector: "dt" })
        .map((term) => term.nextSibling?.textContent);
    expect(row("Status")).toEqual(["Inactive"]);
    expect(row("Public key")[0]).toBe("Not available");
    expect(within(panel).queryByText("Listen port")).toBeNull();
    expect(row("MTU")).toEqual(["1420"]);
    expect(row("Addresses")).toEqual(["10.0.0.2/32, fd00::2/128"]);
    expect(row("DNS servers")).toEqual(["1.1.1.1, 9.9.9.9"]);
    expect(
      within(panel).getByText("This tunnel sends all of your internet traffic through the VPN while it is active."),
    ).toBeInTheDocument();
    expect(
      within(panel)
        .getAllByRole("heading", { level: 3 })
        .map((heading) => heading.textContent),
    ).toEqual(["Peer 1", "Peer 2"]);
    expect(row("Preshared key")).toEqual(["Set (hidden)"]);
    expect(row("Allowed IPs")).toEqual(["none", "0.0.0.0/0, ::/0"]);
    expect(row("Endpoint")).toEqual(["198.51.100.1:51820"]);
    expect(row("Persistent keepalive")).toEqual(["0"]);
    expect(
      within(panel).getByText("The private key stays in the saved file on this computer and is never shown here."),
    ).toBeInTheDocument();
    expect(button("Activate")).toBeEnabled();

    world.tunnels = [tunnel("home", { active: true, listenPort: 51820, fullTunnel: true })];
    await settle(5000);
    expect(row("Status")).toEqual(["Active"]);
    expect(row("Listen port")).toEqual(["51820"]);
    expect(within(panel).queryByText("DNS servers")).toBeNull();
    expect(
      within(panel)
        .getAllByRole("heading", { level: 3 })
        .map((heading) => heading.textContent),
    ).toEqual(["Peer"]);
    expect(within(panel).queryByText(/sends all of your internet traffic/)).toBeNull();
    expect(button("Deactivate")).toBeEnabled();
    expect(button("Edit")).toBeDisabled();
    expect(button("Delete")).toBeDisabled();
    expect(screen.getByRole("switch", { name: "Block traffic outside the VPN (kill switch)" })).toBeDisabled();
  });

  it("imports a picked file under its cleaned name and selects it", async () => {
    const { native } = vpn_native();
    render(<VpnPage />);
    await settle();
    await pick_file(new File(["[Interface]\n"], "My Office VPN.CONF"));
    const imported = native.calls.find((call) => call.name === "vpn_import");
    expect(imported?.args).toEqual({ name: "My-Office-VPN", text: "[Interface]\n" });
    expect(within(details()).getByRole("heading", { name: "Interface: My-Office-VPN" })).toBeInTheDocument();
    expect((screen.getByTestId("tunnel-file") as HTMLInputElement).value).toBe("");
  });

  it("refuses a file without a name or over 16,384 bytes without calling the native side", async () => {
    const { native, count } = vpn_native();
    render(<VpnPage />);
    await settle();
    await pick_file(new File(["x"], ".conf"));
    expect(alert_texts()).toEqual(["Rename the file first. Tunnel names use letters, numbers and _ = + . - only."]);
    await pick_file(new File(["x".repeat(16385)], "big.conf"));
    expect(alert_texts()).toEqual(["That file is too large to be a WireGuard tunnel."]);
    expect(count("vpn_import")).toBe(0);
    await pick_file(new File(["x".repeat(16384)], "edge.conf"));
    expect(native.calls.find((call) => call.name === "vpn_import")?.args).toEqual({
      name: "edge",
      text: "x".repeat(16384),
    });
    expect(alert_texts()).toEqual([]);
  });

  it("shows an import failure at the top", async () => {
    const { world } = vpn_native();
    world.failures.vpn_import = "A tunnel named home already exists. Delete it first or choose another name.";
    render(<VpnPage />);
    await settle();
    await pick_file(new File(["x"], "home.conf"));
    expect(alert_texts()).toEqual([world.failures.vpn_import]);
  });

  it("deletes on the second press, with the tombstone next to the ones already stored", async () => {
    vi.setSystemTime(new Date("2026-01-02T03:04:05Z"));
    const { world, native } = vpn_native();
    world.store = { older: 5 };
    render(<VpnPage />);
    await settle();
    fireEvent.click(button("Delete"));
    expect(native.names()).not.toContain("vpn_delete");
    fireEvent.click(button("Delete home?"));
    await settle();
    expect(native.calls.filter((call) => call.name === "vpn_delete").map((call) => call.args)).toEqual([
      { name: "home" },
    ]);
    expect(world.store).toEqual({ older: 5, home: Date.parse("2026-01-02T03:04:05Z") });
    expect(native.calls.filter((call) => call.name === "save_store")).toHaveLength(1);
    expect(within(details()).getByRole("heading", { name: "Interface: office" })).toBeInTheDocument();
    expect(button("Delete")).toBeEnabled();
  });

  it("names a long tunnel it, disarms when another tunnel is picked and stays armed after a failure", async () => {
    const { world, count } = vpn_native();
    world.tunnels = [tunnel("home"), tunnel("office-berlin")];
    render(<VpnPage />);
    await settle();
    fireEvent.click(button("Delete"));
    fireEvent.click(button("office-berlin inactive"));
    expect(button("Delete")).toBeInTheDocument();
    fireEvent.click(button("Delete"));
    expect(button("Delete it?")).toBeInTheDocument();
    world.failures.vpn_delete = "Turn the tunnel off before deleting it.";
    fireEvent.click(button("Delete it?"));
    await settle();
    expect(alert_texts()).toEqual(["Turn the tunnel off before deleting it."]);
    expect(button("Delete it?")).toBeEnabled();
    expect(count("get_store")).toBe(0);
  });

  it("replaces a stored value that is not an object by a new one", async () => {
    const { world } = vpn_native();
    world.store = ["home"];
    render(<VpnPage />);
    await settle();
    fireEvent.click(button("Delete"));
    fireEvent.click(button("Delete home?"));
    await settle();
    expect(Object.keys(world.store as object)).toEqual(["home"]);
    expect(Array.isArray(world.store)).toBe(false);
  });

  it("activates through the job, polling every 400 ms from 400 ms after vpn_set, with a spinner", async () => {
    const { world, native, count } = vpn_native();
    world.jobs = [
      { running: true, error: null },
      { running: false, error: null },
    ];
    render(<VpnPage />);
    await settle();
    fireEvent.click(button("Activate"));
    await settle();
    expect(native.calls.find((call) => call.name === "vpn_set")?.args).toEqual({ name: "home", on: true });
    expect(button("Activate")).toHaveAttribute("aria-busy", "true");
    expect(button("Add tunnel")).toBeDisabled();
    expect(button("Delete")).toBeDisabled();
    expect(count("vpn_job")).toBe(0);
    await settle(399);
    expect(count("vpn_job")).toBe(0);
    await settle(1);
    expect(count("vpn_job")).toBe(1);
    world.tunnels = [tunnel("home", { active: true }), tunnel("office")];
    await settle(400);
    expect(count("vpn_job")).toBe(2);
    expect(button("Deactivate")).not.toHaveAttribute("aria-busy");
    expect(alert_texts()).toEqual([]);

    fireEvent.click(button("Deactivate"));
    await settle(400);
    expect(native.calls.filter((call) => call.name === "vpn_set")[1].args).toEqual({ name: "home", on: false });
  });

  it("shows the job's error at the top exactly, and a refused vpn_set without polling", async () => {
    const { world, count } = vpn_native();
    const runner_text = "The server did not answer the handshake. Check the server address and keys.";
    world.jobs = [{ running: false, error: runner_text }];
    render(<VpnPage />);
    await settle();
    fireEvent.click(button("Activate"));
    await settle(400);
    expect(alert_texts()).toEqual([runner_text]);
    expect(button("home inactive")).toBeInTheDocument();
    expect(button("Activate")).toBeEnabled();

    world.failures.vpn_set = "Another change is still waiting for Windows permission.";
    fireEvent.click(button("Activate"));
    await settle(2000);
    expect(alert_texts()).toEqual(["Another change is still waiting for Windows permission."]);
    expect(count("vpn_job")).toBe(1);
  });

  it("follows a start refused for want of rights with the way to them on Linux", async () => {
    const { world } = vpn_native();
    world.jobs = [{ running: false, error: TUNNEL_PERMISSION_TEXT }];
    render(<VpnPage />);
    await settle();
    fireEvent.click(button("Activate"));
    await settle(400);
    expect(alert_texts()).toEqual([`${TUNNEL_PERMISSION_TEXT} ${RIGHTS_LINE}`]);
    expect(within(screen.getByRole("alert")).getByText(RIGHTS_LINE)).toBeInTheDocument();
  });

  it("stops polling the job when the view is left", async () => {
    const { world, count } = vpn_native();
    world.jobs = Array.from({ length: 20 }, () => ({ running: true, error: null }));
    const view = render(<VpnPage />);
    await settle();
    fireEvent.click(button("Activate"));
    await settle(800);
    expect(count("vpn_job")).toBe(2);
    view.unmount();
    await settle(4000);
    expect(count("vpn_job")).toBe(2);
  });

  it("sets the kill-switch option and shows the stored value after the refresh", async () => {
    const { world, native } = vpn_native();
    render(<VpnPage />);
    await settle();
    const killswitch = screen.getByRole("switch", { name: "Block traffic outside the VPN (kill switch)" });
    expect(killswitch).toHaveAttribute("aria-checked", "false");
    fireEvent.click(killswitch);
    await settle();
    expect(native.calls.find((call) => call.name === "vpn_set_option")?.args).toEqual({
      name: "home",
      killswitch: true,
    });
    expect(killswitch).toHaveAttribute("aria-checked", "true");
    world.failures.vpn_set_option = "Turn the tunnel off before changing this setting.";
    fireEvent.click(killswitch);
    await settle();
    expect(alert_texts()).toEqual(["Turn the tunnel off before changing this setting."]);
    expect(killswitch).toHaveAttribute("aria-checked", "true");
  });

  it("reads the log once for an inactive tunnel and every 3 s for an active one", async () => {
    const { world, count } = vpn_native();
    render(<VpnPage />);
    await settle();
    expect(count("vpn_log")).toBe(0);
    fireEvent.click(screen.getByRole("tab", { name: "Log" }));
    await settle();
    expect(screen.getByRole("tab", { name: "Log" })).toHaveAttribute("aria-selected", "true");
    expect(count("vpn_log")).toBe(1);
    expect(screen.getByText("Shows the last run of this tunnel.")).toBeInTheDocument();
    expect(
      screen.getByText("No log yet. It appears after the first time you activate this tunnel."),
    ).toBeInTheDocument();
    await settle(9000);
    expect(count("vpn_log")).toBe(1);

    world.logs.home = "peer 1 resolved\ntunnel up";
    world.tunnels = [tunnel("home", { active: true }), tunnel("office")];
    await settle(1000);
    expect(count("vpn_log")).toBe(2);
    expect(screen.getByRole("region", { name: "Log for home" })).toHaveTextContent("peer 1 resolved tunnel up");
    expect(screen.getByText("Updates every 3 seconds while the tunnel is active.")).toBeInTheDocument();
    await settle(3000);
    expect(count("vpn_log")).toBe(3);
    await settle(3000);
    expect(count("vpn_log")).toBe(4);

    world.log_error = "Permission denied";
    fireEvent.click(button("Refresh"));
    await settle();
    expect(alert_texts()).toEqual(["Permission denied"]);
    fireEvent.click(button("office inactive"));
    await settle();
    expect(screen.getByRole("tab", { name: "Log" })).toHaveAttribute("aria-selected", "true");
    world.log_error = null;
    await settle(6000);
    const reads = count("vpn_log");
    await settle(6000);
    expect(count("vpn_log")).toBe(reads);
  });

  it("edits with the keys hidden, saves and closes, and keeps a failed save's text in the dialog", async () => {
    const { world, native } = vpn_native();
    render(<VpnPage />);
    await settle();
    fireEvent.click(button("Edit"));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Edit tunnel: home" });
    const text = within(dialog).getByLabelText(
      "WireGuard settings. The private key is hidden. Leave the line PrivateKey = <unchanged> to keep it.",
    );
    expect(text).toHaveValue("[Interface]\nPrivateKey = <unchanged>\n# home\n");
    expect(text).toHaveFocus();
    expect(text).toHaveAttribute("rows", "16");
    expect(text).toHaveAttribute("spellcheck", "false");

    world.failures.vpn_update = "That text is too large to be a WireGuard tunnel.";
    fireEvent.change(text, { target: { value: "[Interface]\nPrivateKey = <unchanged>\nMTU = 1400\n" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await settle();
    expect(within(dialog).getByRole("alert")).toHaveTextContent("That text is too large to be a WireGuard tunnel.");
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    delete world.failures.vpn_update;
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await settle();
    expect(native.calls.filter((call) => call.name === "vpn_update")[1].args).toEqual({
      name: "home",
      text: "[Interface]\nPrivateKey = <unchanged>\nMTU = 1400\n",
    });
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(button("Edit"));
    await settle();
    expect(within(screen.getByRole("dialog")).queryByRole("alert")).toBeNull();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(button("Edit"));
    await settle();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(native.calls.filter((call) => call.name === "vpn_update")).toHaveLength(2);
  });

  it("keeps a text over 16,384 bytes out of the editor and says it is too large", async () => {
    const { native } = vpn_native();
    render(<VpnPage />);
    await settle();
    fireEvent.click(button("Edit"));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Edit tunnel: home" });
    const text = within(dialog).getByRole("textbox");
    const kept = "[Interface]\nPrivateKey = <unchanged>\n# home\n";

    // A megabyte pasted, and a text just over the limit only in UTF-8 (its "é" take two bytes).
    for (const value of [kept + "#".repeat(1 << 20), kept + "é".repeat(Math.ceil((16384 - kept.length) / 2) + 1)]) {
      fireEvent.change(text, { target: { value } });
      expect(text).toHaveValue(kept);
      expect(within(dialog).getByRole("alert")).toHaveTextContent("That text is too large to be a WireGuard tunnel.");
    }

    // Exactly 16,384 bytes is taken, and the message goes.
    const whole = kept + "#".repeat(16384 - kept.length);
    fireEvent.change(text, { target: { value: whole } });
    expect(text).toHaveValue(whole);
    expect(within(dialog).queryByRole("alert")).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await settle();
    expect(native.calls.find((call) => call.name === "vpn_update")?.args).toEqual({ name: "home", text: whole });
  });

  it("shows a failed Edit at the top with the dialog closed, and closes the dialog on another pick", async () => {
    const { world } = vpn_native();
    render(<VpnPage />);
    await settle();
    world.failures.vpn_read = "That tunnel no longer exists.";
    fireEvent.click(button("Edit"));
    await settle();
    expect(alert_texts()).toEqual(["That tunnel no longer exists."]);
    expect(screen.queryByRole("dialog")).toBeNull();
    delete world.failures.vpn_read;
    fireEvent.click(button("Edit"));
    await settle();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    fireEvent.click(button("office inactive"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the last status and the error of a failed refresh until an action clears it", async () => {
    const { world } = vpn_native();
    render(<VpnPage />);
    await settle();
    world.status_error = "Permission denied (os error 13)";
    await settle(5000);
    expect(alert_texts()).toEqual(["Permission denied (os error 13)"]);
    expect(button("home inactive")).toBeInTheDocument();
    world.status_error = null;
    await settle(5000);
    expect(alert_texts()).toEqual(["Permission denied (os error 13)"]);
    fireEvent.click(screen.getByRole("switch", { name: "Block traffic outside the VPN (kill switch)" }));
    await settle();
    expect(alert_texts()).toEqual([]);
  });
});
