import { active_view } from "../../model/activeView";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_sync_runner } from "../../sync/syncRunner";
import { read_file_text } from "../../components";
import type { IpStorageEntry } from "../../model/ipStorage";
import { notify_ip_storage_changed } from "../../model/ipStorage";
import { install_fake_native } from "../../native/testing/fakeNative";
import { IpStoragePage } from "./IpStoragePage";
import { ip_storage_csv, ip_storage_file_name, shown_entries } from "./ipStorageView";

function entry(id: string, address: string, note: string, created_at: number): IpStorageEntry {
  return { id, address, note, createdAt: created_at };
}

const ROUTER = entry("r", "192.168.1.1", "Router", Date.UTC(2026, 0, 2));
const PRINTER = entry("p", "10.0.0.9", "printer on 192.168.1 net", Date.UTC(2026, 0, 3));
const DNS = entry("d", "8.8.8.8", "", Date.UTC(2026, 0, 1));

describe("the list rules", () => {
  it("searches address and label in any case, newest first", () => {
    expect(shown_entries([ROUTER, PRINTER, DNS], "").map((item) => item.id)).toEqual(["p", "r", "d"]);
    expect(shown_entries([ROUTER, PRINTER, DNS], " 192.168 ").map((item) => item.id)).toEqual(["p", "r"]);
    expect(shown_entries([ROUTER, PRINTER, DNS], "ROUTER").map((item) => item.id)).toEqual(["r"]);
  });

  it("exports CSV with CRLF line ends and formula texts defused", () => {
    const text = ip_storage_csv([
      entry("a", "1.1.1.1", "=SUM(A1)", Date.UTC(2026, 11, 12, 13, 5, 9, 120)),
      entry("b", "router", "home, upstairs", 0),
    ]);
    expect(text).toBe(
      'Address,Label,Added\r\n1.1.1.1,\'=SUM(A1),2026-12-12T13:05:09.120Z\r\nrouter,"home, upstairs",1970-01-01T00:00:00.000Z\r\n',
    );
  });

  it("names the file after the UTC time", () => {
    expect(ip_storage_file_name(new Date(Date.UTC(2026, 11, 12, 13, 5, 9)))).toBe("ip-storage-2026-12-12-13-05-09.csv");
  });
});

// The stores in memory; every save of "ip-storage" is recorded.
function install_stores(list: unknown) {
  const stores: Record<string, unknown> = { "ip-storage": list };
  const saves: IpStorageEntry[][] = [];
  let failure: string | null = null;
  const native = install_fake_native({
    get_store: (args) => stores[args.name as string] ?? null,
    save_store: (args) => {
      if (failure !== null) throw failure;
      stores[args.name as string] = JSON.parse(JSON.stringify(args.value));
      if (args.name === "ip-storage") saves.push(stores["ip-storage"] as IpStorageEntry[]);
      return null;
    },
  });
  return { stores, saves, native, fail: (text: string | null) => (failure = text) };
}

const button = (name: string) => screen.getByRole("button", { name });
const addresses_shown = () =>
  screen
    .getAllByRole("row")
    .slice(1)
    .map((row) => within(row).getAllByRole("cell")[1].textContent);

async function show(list: unknown) {
  const stores = install_stores(list);
  render(<IpStoragePage />);
  await act(async () => undefined);
  return { stores, user: userEvent.setup() };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("IpStoragePage", { timeout: 20000 }, () => {
  beforeEach(() => {
    set_sync_runner(() => Promise.reject("You are not signed in."));
  });

  it("shows the empty state with its own Add address", async () => {
    await show(null);
    expect(screen.getByText("No saved addresses yet.")).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "Add address" })).toHaveLength(2);
    expect(button("Export")).toBeDisabled();
  });

  it("lists entries newest first and filters them by the search", async () => {
    const { user } = await show([ROUTER, PRINTER, DNS]);
    expect(addresses_shown()).toEqual(["10.0.0.9", "192.168.1.1", "8.8.8.8"]);
    expect(screen.getByText("No label")).toBeInTheDocument();
    await user.type(screen.getByRole("textbox", { name: "Search" }), "192.168");
    expect(addresses_shown()).toEqual(["10.0.0.9", "192.168.1.1"]);
    await user.clear(screen.getByRole("textbox", { name: "Search" }));
    await user.type(screen.getByRole("textbox", { name: "Search" }), "nothing");
    expect(screen.getByText("No saved addresses match “nothing”.")).toBeInTheDocument();
    expect(button("Export")).toBeDisabled();
  });

  it("adds an address through the form, trimmed, and saves it with a stamp", async () => {
    const { stores, user } = await show([ROUTER]);
    await user.click(button("Add address"));
    const dialog = screen.getByRole("dialog", { name: "Add address" });
    const address = within(dialog).getByRole("textbox", { name: "Address" });
    expect(address).toHaveFocus();
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(within(dialog).getByText("Enter an address.")).toBeInTheDocument();
    await user.type(address, "  nas  ");
    await user.type(within(dialog).getByRole("textbox", { name: "Label" }), " backups ");
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(stores.saves).toHaveLength(1));
    expect(stores.saves[0].map((item) => [item.address, item.note])).toEqual([
      ["192.168.1.1", "Router"],
      ["nas", "backups"],
    ]);
    expect(stores.saves[0][1].updatedAt).toEqual(expect.any(Number));
  });

  it("keeps two entries when the same address is added twice", async () => {
    const { stores, user } = await show([]);
    for (let i = 0; i < 2; i += 1) {
      await user.click(screen.getAllByRole("button", { name: "Add address" })[0]);
      await user.type(screen.getByRole("textbox", { name: "Address" }), "1.2.3.4");
      await user.click(button("Save"));
    }
    await waitFor(() => expect(stores.saves).toHaveLength(2));
    expect(stores.saves[1].map((item) => item.address)).toEqual(["1.2.3.4", "1.2.3.4"]);
    expect(new Set(stores.saves[1].map((item) => item.id)).size).toBe(2);
  });

  it("edits an entry, address included", async () => {
    const { stores, user } = await show([ROUTER]);
    await user.click(button("Edit 192.168.1.1"));
    const dialog = screen.getByRole("dialog", { name: "Edit address" });
    const address = within(dialog).getByRole("textbox", { name: "Address" });
    await user.clear(address);
    await user.type(address, "192.168.1.254");
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(stores.saves).toHaveLength(1));
    expect(stores.saves[0]).toEqual([expect.objectContaining({ id: "r", address: "192.168.1.254", note: "Router" })]);
    expect(stores.stores["ip-storage-deleted"]).toEqual({ "192.168.1.1": expect.any(Number) });
  });

  it("deletes one entry after the confirmation", async () => {
    const { stores, user } = await show([ROUTER, DNS]);
    await user.click(button("Delete 8.8.8.8"));
    const dialog = screen.getByRole("dialog", { name: "Delete address" });
    expect(within(dialog).getByText("Delete 8.8.8.8? This cannot be undone.")).toBeInTheDocument();
    await user.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(stores.saves).toHaveLength(1));
    expect(addresses_shown()).toEqual(["192.168.1.1"]);
  });

  it("selects, shows a mixed header box and deletes the selection, hidden entries too", async () => {
    const { stores, user } = await show([ROUTER, PRINTER, DNS]);
    const header = screen.getByRole("checkbox", { name: "Select all addresses" }) as HTMLInputElement;
    await user.click(screen.getByRole("checkbox", { name: "Select 8.8.8.8" }));
    expect(header.indeterminate).toBe(true);
    expect(screen.getByText("1 selected")).toBeInTheDocument();
    await user.type(screen.getByRole("textbox", { name: "Search" }), "router");
    expect(header.indeterminate).toBe(false);
    await user.click(header);
    expect(screen.getByText("2 selected")).toBeInTheDocument();
    await user.click(button("Delete selected"));
    const dialog = screen.getByRole("dialog", { name: "Delete addresses" });
    expect(within(dialog).getByText("Delete 2 addresses? This cannot be undone.")).toBeInTheDocument();
    await user.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(stores.saves).toHaveLength(1));
    expect(stores.saves[0].map((item) => item.id)).toEqual(["p"]);
    expect(screen.queryByText(/selected$/)).toBeNull();
  });

  it("shows a failed save in the alert line and keeps the change shown", async () => {
    const { stores, user } = await show([ROUTER, DNS]);
    stores.fail("Could not save ip-storage.json.");
    await user.click(button("Delete 8.8.8.8"));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Could not save ip-storage.json."));
    expect(addresses_shown()).toEqual(["192.168.1.1"]);
  });

  it("reloads on ip-storage-changed; a stored value that is not valid shows as empty, with a note", async () => {
    const { stores } = await show([ROUTER]);
    stores.stores["ip-storage"] = [DNS];
    await act(async () => notify_ip_storage_changed());
    expect(addresses_shown()).toEqual(["8.8.8.8"]);
    stores.stores["ip-storage"] = { broken: true };
    await act(async () => notify_ip_storage_changed());
    expect(screen.getByText("No saved addresses yet.")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(
      "The saved list is not a list of addresses, so it shows as empty.",
    );
    stores.stores["ip-storage"] = [DNS];
    await act(async () => notify_ip_storage_changed());
    expect(addresses_shown()).toEqual(["8.8.8.8"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows a failed read in the alert line", async () => {
    install_fake_native({
      get_store: () => {
        throw "A saved file is damaged. It was kept as ip-storage.json.bak.";
      },
    });
    render(<IpStoragePage />);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "A saved file is damaged. It was kept as ip-storage.json.bak.",
    );
  });

  it("syncs with the account and reports the counts, or the failure", async () => {
    const { user } = await show([ROUTER]);
    await user.click(button("Sync"));
    expect(screen.getByRole("alert")).toHaveTextContent("You are not signed in.");
    // The way to sign in is one press away.
    await user.click(button("Sign in in Settings"));
    expect(active_view.get()).toBe("settings");
    set_sync_runner(async () => ({ added: 2, sent: 1, removed: 0, notes: ["A note."] }));
    await user.click(button("Sync"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent("Synced. 2 added here, 1 sent, 0 removed from the account.");
  });

  it("exports the shown entries as CSV", async () => {
    const { user } = await show([ROUTER, DNS]);
    const blobs: Blob[] = [];
    const names: string[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return "blob:csv";
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    await user.type(screen.getByRole("textbox", { name: "Search" }), "router");
    await user.click(button("Export"));
    expect(names[0]).toMatch(/^ip-storage-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.csv$/);
    expect(blobs[0].type).toBe("text/csv");
    expect(await read_file_text(blobs[0])).toBe(
      "Address,Label,Added\r\n192.168.1.1,Router,2026-01-02T00:00:00.000Z\r\n",
    );
  });
});
