import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Filter, GlobalFilter } from "../../model/filters";
import { fresh_page_modules } from "../../test/freshModules";

type Modules = Awaited<ReturnType<typeof load_modules>>;

// Fresh modules for every test: the filter list and its save chain live as long as the page.
async function load_modules() {
  const page_wide = await fresh_page_modules();
  const globals = await import("../../model/globalFilters");
  const page = await import("./FiltersPage");
  const { read_file_text } = await import("../../components");
  return { ...page_wide, globals, page, read_file_text };
}

let m: Modules;
let saved: unknown[][];
let save_failure: string | null;

function named(id: string, name: string, fields: Partial<Filter> = {}): Filter {
  return { ...m.filters.blank_filter(id), name, ...fields };
}

function operations() {
  return {
    set_override: vi.fn(async () => undefined),
    publish: vi.fn(async () => undefined),
    edit: vi.fn(async () => undefined),
    retire: vi.fn(async () => undefined),
  };
}

async function show(list: Filter[] = [], ops = operations()) {
  if (list.length > 0) {
    m.fake.install_fake_native({ save_filters: () => null });
    await m.list.replace_filters(list);
  }
  m.fake.install_fake_native({
    save_filters: (args) => {
      if (save_failure !== null) throw save_failure;
      saved.push(args.filters as unknown[]);
      return null;
    },
  });
  render(<m.page.FiltersPage globalOperations={ops} />);
  return { ops, user: userEvent.setup() };
}

const button = (name: string) => screen.getByRole("button", { name });
const status_text = () => screen.getByRole("status").textContent;
const alert_text = () => screen.getByRole("alert").textContent;
// The chips a box of the wizard holds, as their lists show them.
const chip_texts = (box: string) =>
  within(screen.getByRole("list", { name: `${box} in this filter` }))
    .getAllByRole("listitem")
    .map((item) => item.firstChild?.textContent);

beforeEach(async () => {
  m = await load_modules();
  saved = [];
  save_failure = null;
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("FiltersPage", { timeout: 20000 }, () => {
  it("shows the empty state and no export while there is no filter", async () => {
    await show();
    expect(screen.getByRole("heading", { name: "Filters" })).toBeInTheDocument();
    expect(screen.getByText("No filters yet")).toBeInTheDocument();
    expect(button("Export")).toBeDisabled();
    expect(screen.queryByRole("button", { name: "New global filter" })).toBeNull();
    expect(screen.queryByText("Global filters")).toBeNull();
  });

  it("makes a filter through the three steps and saves it switched off", async () => {
    const { user } = await show([named("f-old", "Old", { enabled: true })]);
    await user.click(button("New filter"));
    const dialog = screen.getByRole("dialog", { name: "Create Packet Filter" });
    expect(within(dialog).getByText("Pick what to match, then what the filter does with it.")).toBeInTheDocument();
    expect(within(dialog).getByText("Match").closest("li")).toHaveAttribute("aria-current", "step");

    // Next is refused while the name is blank.
    await user.click(button("Next"));
    expect(within(dialog).getByText("Give the filter a name.")).toBeInTheDocument();
    expect(within(dialog).getByText("Match").closest("li")).toHaveAttribute("aria-current", "step");

    await user.type(within(dialog).getByLabelText("Filter Name"), "  Web  ");
    await user.type(within(dialog).getByLabelText("IP / CIDR"), "10.0.{Enter}");
    await user.type(within(dialog).getByLabelText("Ports"), "443");
    await user.click(button("Add to Ports"));
    await user.type(within(dialog).getByLabelText("Max length (bytes)"), "1x5a00");
    expect(within(dialog).getByLabelText("Max length (bytes)")).toHaveValue("1500");
    await user.click(button("Next"));

    expect(within(dialog).getByText("Behaviour").closest("li")).toHaveAttribute("aria-current", "step");
    expect(within(dialog).getByText("Applies to the IP, Country, ISP and Ports boxes.")).toBeInTheDocument();
    await user.click(within(dialog).getByLabelText("Hide matches"));
    await user.click(button("Next"));

    expect(within(dialog).getByText("Review").closest("li")).toHaveAttribute("aria-current", "step");
    expect(within(dialog).getByText("port 443 · address 10.0.… · up to 1500 bytes")).toBeInTheDocument();
    expect(
      within(dialog).getByText(
        "Packets that match will disappear while this filter is on. New filters start switched off; turn them on from the list.",
      ),
    ).toBeInTheDocument();
    await user.click(button("Save filter"));

    expect(screen.queryByRole("dialog")).toBeNull();
    expect(status_text()).toBe("Saved “Web”.");
    expect(saved).toHaveLength(1);
    const [old, made] = saved[0] as Filter[];
    expect(old.name).toBe("Old");
    expect(made).toMatchObject({
      name: "Web",
      enabled: false,
      mode: "hide",
      address: "10.0.",
      port: "443",
      maxBytes: "1500",
    });
    expect(screen.getByText("2 saved · 1 on")).toBeInTheDocument();
  });

  it("goes back a step, and Cancel closes without saving", async () => {
    const { user } = await show();
    await user.click(button("New filter"));
    await user.type(screen.getByLabelText("Filter Name"), "A");
    await user.click(button("Next"));
    await user.click(button("Back"));
    expect(screen.getByLabelText("Filter Name")).toHaveValue("A");
    await user.click(button("Cancel"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(saved).toEqual([]);
  });

  it("shows the size messages and stays on Match", async () => {
    const { user } = await show();
    await user.click(button("New filter"));
    await user.type(screen.getByLabelText("Filter Name"), "Sizes");
    await user.type(screen.getByLabelText("Min length (bytes)"), "500");
    await user.type(screen.getByLabelText("Max length (bytes)"), "100");
    await user.click(button("Next"));
    expect(screen.getByText("The largest size must not be smaller than the smallest.")).toBeInTheDocument();
    expect(screen.getByLabelText("Filter Name")).toBeInTheDocument();
  });

  it("checks each piece typed into a box and adds none while one fails", async () => {
    const { user } = await show();
    await user.click(button("New filter"));
    const country = screen.getByLabelText("Country");
    expect(button("Add to Country")).toBeDisabled();
    await user.type(country, "us, USA{Enter}");
    expect(screen.getByText("Use a 2-letter country code such as US.")).toBeInTheDocument();
    expect(country).toHaveValue("us, USA");
    expect(screen.queryByRole("list", { name: "Country in this filter" })).toBeNull();

    await user.clear(country);
    await user.type(country, "us, de,US{Enter}");
    expect(country).toHaveValue("");
    expect(screen.getByText("Match by 2-letter country code.")).toBeInTheDocument();
    expect(chip_texts("Country")).toEqual(["US", "DE"]);
    await user.click(button("Remove US"));
    expect(chip_texts("Country")).toHaveLength(1);

    await user.type(screen.getByLabelText("Bytes Pattern (Hex)"), "474554, ab:cd{Enter}");
    expect(chip_texts("Bytes Pattern (Hex)")).toEqual(["47 45 54", "AB CD"]);

    await user.type(screen.getByLabelText("Ports"), "70000{Enter}");
    expect(screen.getByText("Use ports from 1 to 65535, ranges like 100-200.")).toBeInTheDocument();
    await user.type(screen.getByLabelText("ISP"), `${"x".repeat(61)}{Enter}`);
    expect(screen.getByText("Keep it under 60 characters.")).toBeInTheDocument();
    await user.type(screen.getByLabelText("IP / CIDR"), "10.0.0.0/33{Enter}");
    expect(
      screen.getByText(
        "Use addresses like 8.8.8.8, ranges like 192.168.1.0/24, or the start of an address like 192.168.",
      ),
    ).toBeInTheDocument();
  });

  it("edits a copy of a filter and keeps its switch", async () => {
    const { user } = await show([named("f-1", "One", { enabled: true, port: "80" })]);
    await user.click(button("Edit One"));
    const dialog = screen.getByRole("dialog", { name: "Edit Packet Filter" });
    const name = within(dialog).getByLabelText("Filter Name");
    await user.clear(name);
    await user.type(name, "Uno");
    await user.click(button("Next"));
    await user.click(button("Next"));
    await user.click(button("Save filter"));
    expect(saved).toEqual([[expect.objectContaining({ id: "f-1", name: "Uno", enabled: true, port: "80" })]]);
    expect(status_text()).toBe("Saved “Uno”.");
  });

  it("keeps the wizard open with the error when the save fails", async () => {
    const { user } = await show();
    save_failure = "Could not write filters.json.";
    await user.click(button("New filter"));
    await user.type(screen.getByLabelText("Filter Name"), "A");
    await user.click(button("Next"));
    await user.click(button("Next"));
    await user.click(button("Save filter"));
    expect(alert_text()).toBe("Could not write filters.json.");
    expect(screen.getByRole("dialog", { name: "Create Packet Filter" })).toBeInTheDocument();
    expect(m.list.filter_list.get()).toEqual([]);
  });

  it("switches and deletes filters with their messages", async () => {
    const { user } = await show([named("f-1", "One", { enabled: true }), named("f-2", "Two")]);
    expect(screen.getByText("2 saved · 1 on")).toBeInTheDocument();
    await user.click(screen.getByRole("switch", { name: "Switch One on" }));
    expect(status_text()).toBe("One is now off.");
    await user.click(screen.getByRole("switch", { name: "Switch Two on" }));
    expect(status_text()).toBe("Two is now on.");
    expect(screen.getByRole("switch", { name: "Switch Two on" })).toHaveAttribute("aria-checked", "true");
    await user.click(button("Delete One"));
    expect(status_text()).toBe("Deleted “One”.");
    expect((saved.at(-1) as Filter[]).map((filter) => filter.name)).toEqual(["Two"]);
    expect(screen.queryByText("One")).toBeNull();
  });

  it("shows a failed switch in the alert line and the list as it was", async () => {
    const { user } = await show([named("f-1", "One")]);
    save_failure = "Disk full.";
    await user.click(screen.getByRole("switch", { name: "Switch One on" }));
    expect(alert_text()).toBe("Disk full.");
    expect(screen.getByRole("switch", { name: "Switch One on" })).toHaveAttribute("aria-checked", "false");
  });

  it("exports my-filters.json", async () => {
    const list = [named("f-1", "One")];
    const { user } = await show(list);
    const blobs: Blob[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return "blob:filters";
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    await user.click(button("Export"));
    expect(names).toEqual(["my-filters.json"]);
    expect(blobs[0].type).toBe("application/json");
    expect(JSON.parse(await m.read_file_text(blobs[0]))).toEqual({
      kind: "larkspan-filters",
      version: 4,
      filters: list,
    });
    expect(status_text()).toBe("Exported 1 filter. Windows saved my-filters.json in your Downloads folder.");
  });

  it("imports a filter file after the user's list and clears the file choice", async () => {
    await show([named("f-1", "Mine")]);
    const text = JSON.stringify({
      kind: "larkspan-filters",
      version: 4,
      filters: [named("a", "Mine", { enabled: true }), { id: "b" }, named("c", "Other", { port: "53" })],
    });
    const input = screen.getByLabelText<HTMLInputElement>("Choose a filter file to import");
    expect(input).toHaveAttribute("accept", ".json,application/json");
    await act(async () => {
      fireEvent.change(input, { target: { files: [new File([text], "my-filters.json")] } });
    });
    await waitFor(() => expect(status_text()).toBe("Imported 2 filters. They start switched off."));
    const list = saved.at(-1) as Filter[];
    expect(list.map((filter) => [filter.name, filter.enabled])).toEqual([
      ["Mine", false],
      ["Mine", false],
      ["Other", false],
    ]);
    expect(list[1].id).not.toBe("a");
    expect(input.value).toBe("");
  });

  it("shows why a file cannot be imported and saves nothing", async () => {
    await show();
    const input = screen.getByLabelText("Choose a filter file to import");
    await act(async () => {
      fireEvent.change(input, { target: { files: [new File(['{"kind":"other"}'], "x.json")] } });
    });
    await waitFor(() => expect(screen.queryByRole("alert")).not.toBeNull());
    expect(alert_text()).toBe("That file is not a Larkspan filter file.");
    expect(saved).toEqual([]);
  });

  describe("global filters", () => {
    function global_filter(id: string, name: string, enabled: boolean): GlobalFilter {
      return { ...m.filters.blank_filter(id), name, enabled, mode: "hide", globalId: id };
    }

    it("lists them, switches one for this account and retires one", async () => {
      m.globals.global_filters.set({ filters: [global_filter("g-1", "Ads", true)], admin: false });
      const { ops, user } = await show();
      expect(
        screen.getByText("1 published · on by default, turn one off below for just your account"),
      ).toBeInTheDocument();
      expect(screen.queryByRole("button", { name: "Retire Ads for everyone" })).toBeNull();
      await user.click(screen.getByRole("switch", { name: "Switch Ads on for you" }));
      expect(ops.set_override).toHaveBeenCalledWith("g-1", false);
      expect(status_text()).toBe("Ads is now off for you. Nobody else is affected.");
    });

    it("lets an administrator publish, edit and retire", async () => {
      m.globals.global_filters.set({ filters: [global_filter("g-1", "Ads", false)], admin: true });
      const { ops, user } = await show();
      await user.click(button("Retire Ads for everyone"));
      expect(ops.retire).toHaveBeenCalledWith("g-1");
      expect(status_text()).toBe("Retired “Ads”. It is gone for everyone who had it switched on.");

      await user.click(button("Edit Ads for everyone"));
      screen.getByRole("dialog", { name: "Edit Packet Filter" });
      await user.click(button("Next"));
      await user.click(button("Next"));
      await user.click(button("Save filter"));
      expect(ops.edit).toHaveBeenCalledWith("g-1", expect.objectContaining({ name: "Ads", globalId: "g-1" }));
      expect(status_text()).toBe("Published “Ads” for every signed-in account.");

      await user.click(button("New global filter"));
      await user.type(screen.getByRole("textbox", { name: "Filter Name" }), "Everyone");
      await user.click(button("Next"));
      await user.click(button("Next"));
      await user.click(button("Save filter"));
      expect(ops.publish).toHaveBeenCalledWith(expect.objectContaining({ name: "Everyone" }));
      expect(saved).toEqual([]);
    });

    it("shows a failed operation's text", async () => {
      m.globals.global_filters.set({ filters: [global_filter("g-1", "Ads", true)], admin: true });
      const ops = operations();
      ops.retire.mockRejectedValueOnce("You are not signed in.");
      const { user } = await show([], ops);
      await user.click(button("Retire Ads for everyone"));
      expect(alert_text()).toBe("You are not signed in.");
    });
  });
});
